// A helper library of the conduit manager variant "with_helper": it lies only
// in that variant's folder, so the variant loads only when the loader looks
// for its imports beside it.
#include <cstdint>

extern "C" __declspec(dllexport) std::int32_t TesCmHelperValue(void) { return 218; }
