#pragma once

#include <algorithm>
#include <memory>
#include <vector>

// Helpers of the plant collections, which own their entries in a vector.

namespace tolvane {

// The first entry that pred accepts, or null; the caller holds the list's lock.
template <typename T, typename Pred>
T* FindFirst(const std::vector<std::unique_ptr<T>>& list, Pred pred)
{
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return pred(*entry); });
    return it != list.end() ? it->get() : nullptr;
}

// Unlinks entry and hands it back, so that the caller frees it after releasing the list's lock.
template <typename T>
std::unique_ptr<T> TakeOut(std::vector<std::unique_ptr<T>>& list, const T* entry)
{
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.get() == entry; });
    if (it == list.end())
        return nullptr;
    std::unique_ptr<T> taken = std::move(*it);
    list.erase(it);
    return taken;
}

} // namespace tolvane
