// Found ahead of the real header by core libraries only (see kestrova_core_library).
#error "core code must not include <ebur128.h>: the loudness library lives in adapters/loudness"
