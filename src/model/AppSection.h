#pragma once

#include "model/RawValue.h"

namespace kestrove::model {

// The main window's sections.
enum class AppSection { chat, build, imagine, remote };
KESTROVE_DECLARE_RAW_VALUES(AppSection)

// The task inspector's tabs; the raw values are the titles as shown.
enum class InspectorTab { context, changes, preview, background, artifacts };
KESTROVE_DECLARE_RAW_VALUES(InspectorTab)

// Posted in-process when the composer should take keyboard focus.
inline constexpr char kestroveFocusComposer[] = "kestrove.focusComposer";

} // namespace kestrove::model
