#pragma once

// Steps of the scripted ACP runtime in tests/fixtures for a whole turn, shared by the tests
// and the benchmarks that drive one. Header-only: a benchmark includes it without linking
// the test library.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace kestrove::testing {

// The start of a runtime that opens session "S1" and accepts the one configuration option
// it is sent (the model).
inline QJsonArray acpStartWithOption()
{
    return QJsonDocument::fromJson(R"([
        {"expect": {"method": "initialize"}},
        {"reply": {"protocolVersion": 1, "agentCapabilities": {"loadSession": false}}},
        {"expect": {"method": "session/new"}},
        {"reply": {"sessionId": "S1"}},
        {"expect": {"method": "session/set_config_option"}},
        {"reply": {}}
    ])")
        .array();
}

// Waits for the turn's prompt, named "prompt" so that acpEndTurn() answers it.
inline QJsonObject acpExpectPrompt()
{
    return QJsonObject { { "expect", QJsonObject { { "method", "session/prompt" } } },
        { "name", "prompt" } };
}

// One piece of the answer's text in session "S1".
inline QJsonObject acpAnswerChunk(const QString &text)
{
    return QJsonObject { { "send",
        QJsonObject { { "jsonrpc", "2.0" }, { "method", "session/update" },
            { "params",
                QJsonObject { { "sessionId", "S1" },
                    { "update",
                        QJsonObject { { "sessionUpdate", "agent_message_chunk" },
                            { "content",
                                QJsonObject {
                                    { "type", "text" }, { "text", text } } } } } } } } } };
}

// The reply to the prompt that ends the turn.
inline QJsonObject acpEndTurn()
{
    return QJsonObject { { "send",
        QJsonObject { { "jsonrpc", "2.0" }, { "id", "${prompt.id}" },
            { "result", QJsonObject { { "stopReason", "end_turn" } } } } } };
}

} // namespace kestrove::testing
