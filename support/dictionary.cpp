/*
 * Pairs each change of the map with the matching change of a reference count. Values are released
 * after m_ is unlocked: it is not recursive, so a destructor that reached back into the dictionary
 * would block on it.
 */
#include "support/dictionary.h"

#include <vector>

MDictionary::~MDictionary() { removeAll(); }

void MDictionary::put(const CString& key, tovalib::MRefData* value) {
    // Counted before the old value goes: putting the same object again takes its count from 1 to 2
    // and back to 1, not through 0.
    if (value) value->addRef();
    tovalib::MRefData* old = nullptr;
    {
        std::lock_guard<std::mutex> g(m_);
        auto [it, added] = values_.try_emplace(std::u16string(key.view()), value);
        if (!added) {
            old = it->second;
            it->second = value;
        }
    }
    // Outside the lock: letting a page go may free a whole page graph. (The
    // same object again keeps the reference taken above instead.)
    if (old) old->release();
}

tovalib::MRefData* MDictionary::find(const CString& key) const {
    std::lock_guard<std::mutex> g(m_);
    auto it = values_.find(std::u16string(key.view()));
    if (it == values_.end() || !it->second) return nullptr;
    // Counted under the lock, or another thread could take and release the value between lookup
    // and addRef().
    it->second->addRef();
    return it->second;
}

tovalib::MRefData* MDictionary::take(const CString& key) {
    std::lock_guard<std::mutex> g(m_);
    auto it = values_.find(std::u16string(key.view()));
    if (it == values_.end()) return nullptr;
    tovalib::MRefData* value = it->second;
    values_.erase(it);
    return value;
}

void MDictionary::remove(const CString& key) {
    if (tovalib::MRefData* value = take(key)) value->release();
}

void MDictionary::removeAll() {
    std::vector<tovalib::MRefData*> gone;
    {
        std::lock_guard<std::mutex> g(m_);
        for (auto& [key, value] : values_)
            if (value) gone.push_back(value);
        values_.clear();
    }
    for (tovalib::MRefData* value : gone) value->release();
}

int MDictionary::size() const {
    std::lock_guard<std::mutex> g(m_);
    // Keys holding null count too, though find() treats them as missing.
    return int(values_.size());
}
