#pragma once

#include "platform/SpeechLibrary.h"

#include <QObject>

namespace kestrove::speech {

// The root of the speech library: makes decoders, microphone captures and synthesisers.
class SpeechPlugin final : public QObject, public platform::speech::Library
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KestroveSpeechLibrary_iid)
    Q_INTERFACES(kestrove::platform::speech::Library)
public:
    std::unique_ptr<platform::speech::Decoder> decoder(const QString &modelFolder) override;
    std::unique_ptr<platform::speech::Capture> microphone() override;
    std::unique_ptr<platform::speech::Synthesizer> synthesizer(
        std::function<void(platform::speech::Synthesizer::State)> stateChanged) override;
};

} // namespace kestrove::speech
