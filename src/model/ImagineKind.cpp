/*
 * Pairs each ImagineKind with its stored text; respelling one would make records already saved
 * unreadable.
 */
#include "model/ImagineKind.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<ImagineKind> kImagineKindRows[] = {
    { ImagineKind::image, "image" },
    { ImagineKind::video, "video" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(ImagineKind, kImagineKindRows)

} // namespace kestrove::model
