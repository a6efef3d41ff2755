#pragma once

#include "engine/ImagineShare.h"

#include "model/ImagineItem.h"
#include "model/ImagineKind.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcessEnvironment>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrove::engine {
class AppModel;
}
namespace kestrove::agents {
class ACPClient;
}

namespace kestrove::imagine {

// Imagine's share of the application model: generation through one Grok Build client of
// its own, which runs in the library folder apart from the threads' clients, the
// progress it reports, the import of the media it names, and the library's deletions.
//
// Every operation and callback runs on the main thread. Each accepted generation and each
// Stop advance a generation number that travels with the start, the prompt and the
// imports, so the outcome of a generation the user has left changes nothing it should
// not. Each callback is checked against the client it came from: a replaced client's
// questions and progress are dropped, while the media it names still come into the
// library under its own prompt.
class ImagineController final : public engine::ImagineShare
{
public:
    struct Options
    {
        // Finds Grok Build from the stored custom path; GrokLocator's search when unset.
        std::function<std::optional<QString>(const std::optional<QString> &)> locateGrok;
        // The client's process environment; GrokLocator's augmented one when unset.
        std::function<QProcessEnvironment()> environment;
    };

    explicit ImagineController(engine::AppModel &model, Options options = {});
    ~ImagineController() override;

    // What the composition root hands to the model's environment.
    static std::function<std::unique_ptr<engine::ImagineShare>(engine::AppModel &)> factory(
        Options options = {});

    void loadLibrary() override;
    bool hasClient() const override;
    void stopClient() override;
    void cancel() override;
    void respondToPermission(qint64 requestID, const QString &optionID) override;
    void generate(const QString &prompt, model::ImagineKind kind) override;
    void deleteItem(const model::ImagineItem &item) override;

    // The current client, none before the first generation.
    agents::ACPClient *client() const;
    QString currentPrompt() const { return m_currentPrompt; }
    model::ImagineKind currentKind() const { return m_currentKind; }

    static QString preparingText(model::ImagineKind kind);
    static QString generatingText(model::ImagineKind kind);
    static QString promptText(const QString &prompt, model::ImagineKind kind);
    static QString readyText(model::ImagineKind kind);
    static QString completedMessage(model::ImagineKind kind);

private:
    struct Session;

    void installCallbacks(const std::shared_ptr<Session> &session);
    void started(const std::shared_ptr<Session> &session, quint64 generation, bool succeeded,
        const QString &description);
    void performSend(const std::shared_ptr<Session> &session);
    void promptFinished(const std::shared_ptr<Session> &session, quint64 generation,
        model::ImagineKind kind, bool succeeded, const QJsonObject &result,
        const QString &description);
    void handleUpdate(const std::shared_ptr<Session> &session, const QJsonObject &update);
    void imported(quint64 generation, const model::ImagineItem &item);
    // Stops the current client and keeps it until its last completion has come back.
    void retireCurrent();
    void releaseIfDone(const std::shared_ptr<Session> &session);
    void clearImagineQuestion();

    engine::AppModel &m_model;
    Options m_options;
    // Context of every posted result: what is posted dies with the controller.
    QObject m_context;
    std::shared_ptr<Session> m_session;
    QList<std::shared_ptr<Session>> m_retired;
    quint64 m_generation = 0;
    QString m_currentPrompt;
    model::ImagineKind m_currentKind = model::ImagineKind::image;
};

} // namespace kestrove::imagine
