/* A stand-in for the companion phone library, for the tests: its answers
 * come from the file named by VORLA_FAKE_VORLAINF (lines "name=value"), and
 * every call is appended to the file its "log" line names, one line per
 * call with its arguments (texts as UTF-8).
 *
 * Answers: ican, imei, imsi, smsno, bid (texts), font5, font6, top7, bar8,
 * flag4 (numbers; a missing number makes GetInfo fail), net_status,
 * net_text, invoke0 (the result for every event), invoke0_event (only that
 * event code is answered with invoke0; others get 0), invoke2, invoke3,
 * invoke4, sms_result, call_result. A list dialog (Invoke type 3) also
 * writes its title, message and labels. */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/vorlainf.h"

static char g_values[64][2][512];
static int g_count = 0;

/* Read again at every call: a test changes the file between calls. */
static void loadConfig(void) {
    g_count = 0;
    const char* path = getenv("VORLA_FAKE_VORLAINF");
    FILE* f = path ? fopen(path, "r") : NULL;
    if (!f) return;
    char line[1100];
    while (g_count < 64 && fgets(line, sizeof line, f)) {
        char* eq = strchr(line, '=');
        if (!eq) continue;
        *eq = 0;
        char* value = eq + 1;
        value[strcspn(value, "\r\n")] = 0;
        /* A name or value too long for the table is left out. */
        if (snprintf(g_values[g_count][0], 512, "%s", line) >= 512 ||
            snprintf(g_values[g_count][1], 512, "%s", value) >= 512)
            continue;
        ++g_count;
    }
    fclose(f);
}

/* The program calls in from several threads at once (the device values on
 * one, the fonts on the user's): the table is read again and searched under
 * one lock, and the answer copied out to one of a few buffers of the calling
 * thread, so that a call on another thread cannot empty the table under a
 * search or change an answer still in use (a call may hold two). */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

static const char* value(const char* name) {
    static __thread char answers[4][512];
    static __thread int next = 0;
    const char* found = NULL;
    pthread_mutex_lock(&g_lock);
    loadConfig();
    for (int i = 0; i < g_count; ++i)
        if (strcmp(g_values[i][0], name) == 0) {
            char* out = answers[next];
            next = (next + 1) % 4;
            snprintf(out, 512, "%s", g_values[i][1]);
            found = out;
            break;
        }
    pthread_mutex_unlock(&g_lock);
    return found;
}

static void putUtf8(FILE* f, const char16_t* s) {
    for (; s && *s; ++s) {
        unsigned c = *s;
        if (c < 0x80)
            fputc((int)c, f);
        else if (c < 0x800)
            fputc(0xC0 | (c >> 6), f), fputc(0x80 | (c & 0x3F), f);
        else
            fputc(0xE0 | (c >> 12), f), fputc(0x80 | ((c >> 6) & 0x3F), f), fputc(0x80 | (c & 0x3F), f);
    }
}

static FILE* logFile(void) {
    const char* path = value("log");
    return path ? fopen(path, "a") : NULL;
}

/* ASCII text into a buffer of size bytes, without caring for the end. */
static void putText(void* buffer, int32_t size, const char* text) {
    char16_t* out = (char16_t*)buffer;
    int32_t n = 0;
    for (; text[n] && (n + 1) * 2 <= size; ++n) out[n] = (char16_t)(unsigned char)text[n];
    if ((n + 1) * 2 <= size) out[n] = 0;
}

int32_t VORLAInfICan(void) {
    const char* v = value("ican");
    return v ? atoi(v) : 0;
}

int32_t VORLAInfGetInfo(int32_t code, void* buffer, int32_t size) {
    FILE* f = logFile();
    if (f) fprintf(f, "GetInfo %d %d\n", code, size), fclose(f);
    const char* names[] = {"imei", 0, 0, 0, "flag4", "font5", "font6", "top7", "bar8", "imsi", "smsno"};
    if (code < 0 || code > 10 || !names[code]) return 0;
    const char* v = value(names[code]);
    if (!v) return 0;
    if (code == 4) return atoi(v);
    if (code == 0 || code >= 9) {
        putText(buffer, size, v);
        return 1;
    }
    if (code == 8) {
        if (size < (int32_t)sizeof(intptr_t)) return 0;
        *(intptr_t*)buffer = (intptr_t)atoll(v);
        return 1;
    }
    if (size < 4) return 0;
    *(int32_t*)buffer = atoi(v);
    return 1;
}

int32_t VORLAInfActiveNetwork(VorlaInfNetworkRecord* r) {
    const char* s = value("net_status");
    const char* t = value("net_text");
    if (!s) return 0;
    r->status = atoi(s);
    if (t) putText(r->text, (int32_t)sizeof r->text, t);
    return 1;
}

int32_t VORLAInfSendSMS(const char16_t* number, const char16_t* text) {
    FILE* f = logFile();
    if (f) {
        fputs("SendSMS ", f), putUtf8(f, number), fputs("|", f), putUtf8(f, text), fputs("\n", f);
        fclose(f);
    }
    const char* v = value("sms_result");
    return v ? atoi(v) : 1;
}

int32_t VORLAInfMakePhoneCall(const char16_t* number) {
    FILE* f = logFile();
    if (f) fputs("MakePhoneCall ", f), putUtf8(f, number), fputs("\n", f), fclose(f);
    const char* v = value("call_result");
    return v ? atoi(v) : 1;
}

int32_t VORLAInfInvoke(VorlaInfInvokeRecord* r) {
    FILE* f = logFile();
    if (f) {
        fprintf(f, "Invoke %d %d %lld %lld %lld %lld\n", r->zero, r->type, (long long)r->a, (long long)r->b,
                (long long)r->c, (long long)r->d);
        if (r->type == 3) {
            /* The list dialog's texts: "Box title|message|label|...". */
            const intptr_t* labels = (const intptr_t*)r->d;
            fputs("Box ", f), putUtf8(f, (const char16_t*)r->b), fputs("|", f), putUtf8(f, (const char16_t*)r->c);
            for (int i = 0; labels && i < 10 && labels[i]; ++i) fputs("|", f), putUtf8(f, (const char16_t*)labels[i]);
            fputs("\n", f);
        }
        fclose(f);
    }
    char name[16];
    snprintf(name, sizeof name, "invoke%d", r->type);
    const char* v = value(name);
    if (!v) return 0;
    const char* only = value("invoke0_event");
    r->result = (r->type == 0 && only && atoi(only) != (int)r->b) ? 0 : atoi(v);
    return 1;
}

int32_t VORLAInfGetBID(char16_t* buffer, int32_t size) {
    const char* v = value("bid");
    if (!v) return 0;
    putText(buffer, size, v);
    return 1;
}
