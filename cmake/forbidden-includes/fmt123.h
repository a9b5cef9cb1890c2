// Found ahead of the real header by core libraries only (see kestrova_core_library).
#error "core code must not include <fmt123.h>: codecs live in adapters/codec"
