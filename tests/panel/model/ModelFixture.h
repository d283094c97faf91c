// Helpers the native model tests share: a list with rows made from sizes, and row lookups.
#pragma once

#include "panel/model/UploadList.h"
#include "panel/model/UploadRun.h"

#include <string>
#include <vector>

namespace model_test {

// Adds one file row per size, named f0.txt, f1.txt, ... under C:\in.
inline void AddRows(CUploadList& list, const std::vector<long>& sizes) {
    for (long size : sizes) {
        const std::string path = "C:\\in\\f" + std::to_string(list.Count()) + ".txt";
        list.Append(path.c_str(), 0, size);
    }
}

// The bytes the rows count, by the rule itself, as a test states it.
inline long long CountedBytes(const CUploadList& list) {
    long long bytes = 0;
    for (int row = 0; row < list.Count(); ++row)
        if (list.Type() == UPTYPE_COURSEWARE || list.Item(row)->nStatus == ITEM_SUCCEEDED || list.Checked(row))
            bytes += list.Item(row)->nSize;
    return bytes;
}

}  // namespace model_test
