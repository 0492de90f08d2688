#pragma once

#include "shared/ui/Controls.h"

#include <cstdint>

// Combo-box entries whose object is an id (a panel board, a load, a group, a device) rather than a pointer.
inline const void* IdObject(int32_t id) { return reinterpret_cast<const void*>(intptr_t(id)); }

// The index of the entry whose object is that id, -1 when none has it.
inline int IndexOfObject(const ui::StringComboBox* box, intptr_t object)
{
    for (int i = 0; i < box->count(); ++i)
        if (reinterpret_cast<intptr_t>(box->ItemObject(i)) == object)
            return i;
    return -1;
}

// The id carried by the selected entry (0 without a selection).
inline int32_t SelectedId(const ui::StringComboBox* box)
{
    return int32_t(reinterpret_cast<intptr_t>(box->ItemObject(box->ItemIndex())));
}
