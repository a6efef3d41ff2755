#include "model/TaskWorkflowMode.h"

namespace kestrove::model {

namespace {
const rawvalue_detail::RawValueRow<TaskWorkflowMode> kTaskWorkflowModeRows[] = {
    { TaskWorkflowMode::build, "build" },
    { TaskWorkflowMode::plan, "plan" },
    { TaskWorkflowMode::review, "review" },
};
} // namespace

KESTROVE_DEFINE_RAW_VALUES(TaskWorkflowMode, kTaskWorkflowModeRows)

QString preparedPrompt(TaskWorkflowMode mode, const QString &request)
{
    QString prompt;
    switch (mode) {
    case TaskWorkflowMode::plan:
        prompt += QStringLiteral(
            "WORKFLOW MODE: PLAN\n"
            "Investigate the project and produce a concrete, reviewable implementation plan. "
            "Do not edit files or run mutating commands. Call out assumptions, risks, affected "
            "files, and verification. Wait for approval before implementation.\n\n");
        break;
    case TaskWorkflowMode::review:
        prompt += QStringLiteral(
            "WORKFLOW MODE: REVIEW\n"
            "Review the current project state and uncommitted changes for correctness, "
            "regressions, security issues, and missing tests. Lead with specific findings and "
            "evidence. Do not modify files unless the user explicitly asks for fixes.\n\n");
        break;
    case TaskWorkflowMode::build:
        break;
    }
    prompt += QStringLiteral(
        "RESPONSE STYLE\n"
        "Write for easy scanning in readable Markdown. Lead with the direct answer. Use short "
        "paragraphs, descriptive headings only when useful, and bullets or numbered steps for "
        "multiple points. Put commands and code in fenced blocks. Never return a long wall of "
        "prose.");
    prompt += QStringLiteral("\n\nUSER REQUEST:\n");
    prompt += request;
    return prompt;
}

QString title(TaskWorkflowMode mode)
{
    switch (mode) {
    case TaskWorkflowMode::build:
        return QStringLiteral("Build");
    case TaskWorkflowMode::plan:
        return QStringLiteral("Plan");
    case TaskWorkflowMode::review:
        return QStringLiteral("Review");
    }
    return {};
}

} // namespace kestrove::model
