// Found ahead of the real header by core libraries only (see kestrova_core_library).
#error "core code must not include <libavcodec/avcodec.h>: codecs live in adapters/codec"
