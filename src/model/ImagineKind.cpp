#include "model/ImagineKind.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<ImagineKind> kRows[] = {
    {ImagineKind::image, "image"},
    {ImagineKind::video, "video"},
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(ImagineKind, kRows)

} // namespace kestrove::model
