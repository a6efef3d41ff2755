// The controller's half of the compatibility API: admission, the limit of two requests in
// flight, and the exchange with the local model runtime.
#include "gateway/PersonalGatewayCompatibility.h"
#include "gateway/PersonalGatewayController.h"

#include "platform/MainThread.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace kestrove::gateway {

// Refusals made before the count rises call `completion` directly. From the increment on, every
// way out goes through `finish`, which gives the slot back, so a new early return below that point
// must use it too.
void PersonalGatewayController::handleCompatibility(const PersonalGatewayHTTPRequest &request,
    const PersonalGatewaySiteKey &siteKey, const PersonalGatewayHTTPServer::Completion &completion)
{
    if (!siteKey.allowedProviders.contains(model::AgentProvider::local)) {
        completion(
            PersonalGatewayHTTPResponse::error(403, QStringLiteral("local_provider_not_allowed"),
                QStringLiteral("This site key is not allowed to use local API compatibility.")));
        return;
    }
    const PersonalGatewayHTTPResponse unavailable
        = PersonalGatewayHTTPResponse::error(503, QStringLiteral("local_runtime_unavailable"),
            QStringLiteral("Start or refresh Ollama, LM Studio, or the configured local runtime."));
    if (!m_contextProvider) {
        completion(unavailable);
        return;
    }
    // `context` has to stay in scope while `connection` is used, since the pointer comes from it.
    // For that reason the later callbacks capture neither.
    const engine::PersonalGatewayRuntimeContext context = m_contextProvider();
    const agents::LocalRuntimeConnection *connection = context.localRuntimeStatus.connection();
    if (!connection) {
        completion(unavailable);
        return;
    }
    // With 0 or 1 in flight the request gets in, making at most 2; a third one sees 2 and is
    // answered 429.
    if (m_activeCompatibilityRequests > 1) {
        completion(PersonalGatewayHTTPResponse::error(429, QStringLiteral("local_runtime_busy"),
            QStringLiteral(
                "Two local inference requests are already running. Try again shortly.")));
        return;
    }
    ++m_activeCompatibilityRequests;

    // Callable from any thread; answers on the main thread, where the count lives.
    QPointer<PersonalGatewayController> self(this);
    // Call it once per admitted request, as each call gives back one slot. The null test sits
    // inside the posted step because the controller lives on the main thread and so cannot vanish
    // there between the test and the use.
    auto finish = [self, completion](PersonalGatewayHTTPResponse response) {
        platform::postToMain([self, completion, response = std::move(response)] {
            if (!self) {
                completion(PersonalGatewayHTTPResponse::error(503, QStringLiteral("not_ready"),
                    QStringLiteral("Personal Gateway closed before local inference completed.")));
                return;
            }
            // The slot is freed before the answer goes out, so whatever `completion` sets off
            // already sees the lower count.
            self->m_activeCompatibilityRequests
                = std::max(self->m_activeCompatibilityRequests - 1, 0);
            completion(response);
        });
    };

    // The model list needs no post to the runtime, yet it holds a slot by now and has to end in
    // `finish`.
    if (request.method == QLatin1String("GET")) {
        finish(PersonalGatewayCompatibility::modelsResponse(request.path, *connection));
        return;
    }
    PersonalGatewayCompatibility::Prepared prepared
        = PersonalGatewayCompatibility::prepare(request, *connection);
    if (const auto *failure = std::get_if<PersonalGatewayCompatibilityFailure>(&prepared)) {
        finish(failure->response());
        return;
    }
    auto ready = std::get<PersonalGatewayPreparedCompatibilityRequest>(std::move(prepared));

    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkReply *reply = m_network->post(ready.upstream, ready.upstreamBody);
    // With `this` as the context object, the handler no longer runs once the controller is
    // destroyed. `ready` may be moved in here only because the post has already read it.
    connect(reply, &QNetworkReply::finished, this, [reply, finish, ready = std::move(ready)] {
        reply->deleteLater();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // An HTTP answer of any status is the runtime's word; only a missing one is a
        // transport failure.
        std::optional<QString> transportError;
        std::optional<QByteArray> body;
        int status = 0;
        // A 404 from the runtime gives status 404, its body and no transport error; a refused
        // connection gives status 0, no body and the error text.
        if (statusAttribute.isValid()) {
            status = statusAttribute.toInt();
            body = reply->readAll();
        } else {
            transportError = reply->errorString();
        }
        // A large reply is parsed and rewritten away from the main thread.
        QThreadPool::globalInstance()->start([finish, ready, body = std::move(body), status,
                                                 transportError = std::move(transportError)] {
            // This runs on a pool thread, so it works on captured copies alone and leaves the
            // controller's members to `finish`.
            finish(PersonalGatewayCompatibility::outcome(body, status, transportError, ready));
        });
    });
}

} // namespace kestrove::gateway
