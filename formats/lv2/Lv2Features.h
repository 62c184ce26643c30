#pragma once

// The framework's own copy of the LV2 header.
#include "lv2/lv2.h"

#include <cstring>

namespace lv2Adapter
{
    // The feature a host passed under `uri`, or nullptr.
    inline const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri)
    {
        for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, uri) == 0)
                return *feature;

        return nullptr;
    }
}
