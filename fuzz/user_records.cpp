// Arbitrary bytes as the user's stored lists: the history and bookmark
// records, the older bookmark text (as UTF-16LE) and an import file. Nothing
// read may be allocated from a count the bytes claim, and what decodes must
// encode and decode again to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "profile/favorite_list.h"
#include "profile/history_list.h"
#include "support/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;
    {
        RecordReader in(data, int(size));
        std::vector<MHistoryEntry> list;
        MHistoryList::decode(in, list);
        RecordWriter out;
        MHistoryList::encode(list, out);
        RecordReader again(out.data(), out.size());
        std::vector<MHistoryEntry> back;
        if (!MHistoryList::decode(again, back) || back != list) abort();
    }
    {
        RecordReader in(data, int(size));
        MFavoriteList list;
        list.decode(in);
        RecordWriter out;
        list.encode(out);
        RecordReader again(out.data(), out.size());
        MFavoriteList back;
        if (!back.decode(again) || back.count() != list.count()) abort();
        for (int i = 0; i < list.count(); ++i)
            if (back.at(i).url != list.at(i).url || back.at(i).name != list.at(i).name ||
                back.at(i).time != list.at(i).time)
                abort();
        // The text forms of whatever was read parse back to as many records.
        MFavoriteList text;
        text.parseFavText(list.toText());
        if (text.count() != list.count()) abort();
    }
    std::u16string wide(size / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    MFavoriteList fav;
    fav.parseFavText(CString(wide));
    MFavoriteList imported;
    imported.importBytes(std::string(reinterpret_cast<const char*>(data), size));
    imported.sortByName();
    imported.sortByNameDesc();
    return 0;
}
