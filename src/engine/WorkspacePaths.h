#pragma once

#include <QString>

namespace kestrove::engine {

// The folder path in its standard form: absolute, with "." and ".." components, repeated
// separators and a trailing separator removed. Symbolic links are not resolved.
QString standardizedPath(const QString &path);

// Path texts compared case-sensitively, with canonically equivalent Unicode forms equal.
bool samePath(const QString &a, const QString &b);

} // namespace kestrove::engine
