/* The companion phone library's entries, as this program calls them: a
 * shared library "libvorlainf.so" that a device vendor (or a test) may put
 * beside the program. Every entry is optional; the program carries on
 * without any of them.
 *
 * Strings are UTF-16 (char16_t units) ending with a 0 unit. Sizes are in
 * bytes and always passed; the program zero-fills every buffer it offers
 * and puts a terminator at its end after the call. Words that may carry a
 * window handle or a pointer are pointer-sized.
 *
 * VORLAInfGetInfo codes: 0 IMEI (text), 4 a flag (no buffer: the call's
 * answer), 5 menu font height, 6 default font height, 7 top of the usable
 * screen area (each one int32_t, -1 when unknown), 8 a bar window handle
 * (one intptr_t), 9 IMSI and 10 SMS service-centre number (text).
 *
 * VORLAInfInvoke types: 0 an input event (a = window, b = event code below,
 * c and d = its two words; answering 33333 consumes it), 1 the auto-rotate
 * setting in a, 2 "can the screen rotate?", 3 a list dialog (a = window, b
 * and c = two words of the request, d = pointer to ten item words; a result
 * other than -1 is the answer), 4 (0, 1, edit window, 0): the library shows
 * its own input panel unless it answers 0; (0, 0, 0, 0) when the panel is
 * to go, the system's is hidden unless it answers non-zero.
 *
 * The list dialog's words are texts: b the title, c the message, d points
 * to ten words, each a label of the box's rows in order (0 past the last).
 * The answer is the index of the row chosen; -1 leaves the box to the
 * program.
 */
#ifndef VORLA_PLATFORM_VORLAINF_H
#define VORLA_PLATFORM_VORLAINF_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define VORLAINF_LIBRARY "libvorlainf.so"
#define VORLAINF_CONSUMED 33333

/* Event codes of Invoke type 0 (b). c and d: the key code and 0 for keys
 * and characters; x and y for the pen; 1 or 0 for activation. */
enum {
    VORLAINF_EVENT_KEY_DOWN = 1,
    VORLAINF_EVENT_KEY_UP = 2,
    VORLAINF_EVENT_CHAR = 3,
    VORLAINF_EVENT_PEN_DOWN = 4,
    VORLAINF_EVENT_PEN_UP = 5,
    VORLAINF_EVENT_PEN_MOVE = 6,
    VORLAINF_EVENT_ACTIVATE = 7
};

typedef struct VorlaInfInvokeRecord {
    int32_t zero; /* always 0 */
    int32_t type; /* 0 to 4 */
    intptr_t a, b, c, d;
    int32_t result; /* 0 on entry, written by the library */
} VorlaInfInvokeRecord;

typedef struct VorlaInfNetworkRecord {
    int32_t status;     /* 0 connected, 1 connected (other kind), 3 retry, else failed */
    char16_t text[130]; /* "host:port" of the proxy */
} VorlaInfNetworkRecord;

typedef int32_t (*VorlaInfICanFn)(void);
typedef int32_t (*VorlaInfGetInfoFn)(int32_t code, void* buffer, int32_t size);
typedef int32_t (*VorlaInfActiveNetworkFn)(VorlaInfNetworkRecord* record);
typedef int32_t (*VorlaInfSendSmsFn)(const char16_t* number, const char16_t* text);
typedef int32_t (*VorlaInfMakePhoneCallFn)(const char16_t* number);
typedef int32_t (*VorlaInfInvokeFn)(VorlaInfInvokeRecord* record);
typedef int32_t (*VorlaInfGetBidFn)(char16_t* buffer, int32_t size);
typedef int32_t (*VorlaInfSendMmsFn)(void);

int32_t VORLAInfICan(void);
int32_t VORLAInfGetInfo(int32_t code, void* buffer, int32_t size);
int32_t VORLAInfActiveNetwork(VorlaInfNetworkRecord* record);
int32_t VORLAInfSendSMS(const char16_t* number, const char16_t* text);
int32_t VORLAInfMakePhoneCall(const char16_t* number);
int32_t VORLAInfInvoke(VorlaInfInvokeRecord* record);
int32_t VORLAInfGetBID(char16_t* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
