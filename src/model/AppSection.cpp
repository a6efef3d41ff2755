/*
 * Holds two separate tables of raw values, one for the main window's sections and one for the
 * inspector's tabs.
 */
#include "model/AppSection.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<AppSection> kSectionRows[] = {
    { AppSection::chat, "chat" },
    { AppSection::build, "build" },
    { AppSection::imagine, "imagine" },
    { AppSection::remote, "remote" },
};
// Capitalised, unlike the sections, because these texts are also shown: rewording a title changes
// the raw value too.
const rawvalue_detail::RawValueRow<InspectorTab> kTabRows[] = {
    { InspectorTab::context, "Context" },
    { InspectorTab::changes, "Changes" },
    { InspectorTab::preview, "Preview" },
    { InspectorTab::background, "Background" },
    { InspectorTab::artifacts, "Artifacts" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(AppSection, kSectionRows)
KESTROVE_DEFINE_RAW_VALUES(InspectorTab, kTabRows)

} // namespace kestrove::model
