#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace kestrove::safety {

// The failures of checkpoint capture, restore and worktree creation. `description()` is
// the text every caller shows.
class TaskSafetyError
{
public:
    enum class Kind { commandFailed, notRepository, invalidArchive, fileSystem };

    static TaskSafetyError commandFailed(QString output)
    {
        return TaskSafetyError(Kind::commandFailed, std::move(output));
    }
    static TaskSafetyError notRepository() { return TaskSafetyError(Kind::notRepository, {}); }
    static TaskSafetyError invalidArchive() { return TaskSafetyError(Kind::invalidArchive, {}); }
    // Failures of the file system (folders, copies, writes), with the platform's words.
    static TaskSafetyError fileSystem(QString text)
    {
        return TaskSafetyError(Kind::fileSystem, std::move(text));
    }

    Kind kind() const { return m_kind; }
    QString description() const
    {
        switch (m_kind) {
        case Kind::notRepository:
            return QStringLiteral("This project is not a Git repository.");
        case Kind::invalidArchive:
            return QStringLiteral("The checkpoint archive is missing or is not owned by kestrove.");
        case Kind::commandFailed:
        case Kind::fileSystem:
            break;
        }
        return m_text;
    }
    bool operator==(const TaskSafetyError &) const = default;

private:
    TaskSafetyError(Kind kind, QString text)
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }

    Kind m_kind = Kind::fileSystem;
    QString m_text;
};

// A value or the error that prevented it.
template <typename T> struct TaskSafetyResult
{
    std::optional<T> value;
    std::optional<TaskSafetyError> error;

    TaskSafetyResult() = default;
    TaskSafetyResult(T v)
        : value(std::move(v))
    {
    }
    TaskSafetyResult(TaskSafetyError e)
        : error(std::move(e))
    {
    }
    bool ok() const { return value.has_value(); }
};

} // namespace kestrove::safety
