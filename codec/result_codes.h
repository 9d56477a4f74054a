// Result codes shared by the codec and the plug-in's entry points.
// Every operation that can fail returns one of these; no other value is ever returned.
#pragma once

#include <cstdint>

namespace vurovi {

enum Result : int32_t {
    ResultSuccess = 0,
    ResultNotImplemented = -1,  // the request is not offered (preview)
    ResultAborted = 1,          // the progress callback asked to stop
    ResultUnknownFormat = 2,    // not a title image, or a header that cannot be accepted
    ResultNoMemory = 4,         // an allocation failed, or the image would have a negative size
    ResultFileError = 6,        // the file cannot be opened or read
    ResultInternalError = 8,    // the size of the file cannot be had
};

}  // namespace vurovi
