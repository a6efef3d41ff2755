/*
 * Sets the stage for Imagine gallery tests and clears it afterwards. A test fills the application
 * model with made-up items, asks for the list built over that model, and reads what was requested
 * of the share from one recorder struct. The process-wide services are installed before the model
 * is built, and the clock, defaults and hand-off are withdrawn only once list, model and pool work
 * are finished. A recorded deletion goes back through the model's items, so it changes the same
 * state the tests set directly.
 */
#pragma once

#include "engine/AppModel.h"
#include "engine/ImagineShare.h"
#include "model/ImagineItem.h"
#include "platform/Clock.h"
#include "platform/DesktopHandoff.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "safety/Background.h"
#include "support/OfflineModelEnvironment.h"
#include "ui/imagine/ImagineLibraryModel.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

namespace kestrove::ui::imagine::testing {

// What the section asked of the model's Imagine share.
struct ImagineCalls
{
    QStringList generated; // "<kind>:<prompt>"
    int cancels = 0;
    QList<model::ImagineItem> deleted;
};

// The model's Imagine share, recording; a deletion leaves the library as the real one does.
class RecordingImagineShare final : public engine::ImagineShare
{
public:
    RecordingImagineShare(engine::AppModel &model, ImagineCalls &calls)
        : m_model(model)
        , m_calls(calls)
    {
    }
    void cancel() override { ++m_calls.cancels; }
    // Only the request is noted: no item is made and the model's items stay as they were, so a
    // test that needs a result must add it itself.
    void generate(const QString &prompt, model::ImagineKind kind) override
    {
        m_calls.generated.append(model::rawValue(kind) + QLatin1Char(':') + prompt);
    }
    void deleteItem(const model::ImagineItem &item) override
    {
        // Recorded before the lookup, so a request for an id the library lacks still counts,
        // though it removes nothing.
        m_calls.deleted.append(item);
        // Works on a copy and hands the whole list back, so the change takes the same setter the
        // tests use; matching is by id alone, whatever the other fields hold.
        QList<model::ImagineItem> items = m_model.imagineItems();
        items.removeIf([&](const model::ImagineItem &each) { return each.id == item.id; });
        m_model.setImagineItems(items);
    }

private:
    engine::AppModel &m_model;
    ImagineCalls &m_calls;
};

// The real application model on a fixed clock, with a recording Imagine share, the
// desktop hand-offs recorded, and the library model the window would be made with.
class ImagineFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // On failure the assertion leaves SetUp early; gtest skips the test body but still runs
        // TearDown, where the pointers are then null and resetting them does nothing.
        ASSERT_TRUE(m_root.isValid());
        platform::SecretStore::setShared(std::make_shared<platform::MemorySecretStore>());
        m_defaults
            = std::make_unique<platform::UserDefaults>(m_root.filePath(QStringLiteral("defaults")));
        platform::UserDefaults::setShared(m_defaults.get());
        m_handoff = std::make_shared<platform::RecordingDesktopHandoff>();
        platform::DesktopHandoff::setShared(m_handoff);
        m_clock = std::make_shared<platform::FakeClock>(kNow);
        platform::Clock::setShared(m_clock);

        engine::AppModelEnvironment env
            = kestrove::testing::offlineModelEnvironment(m_defaults.get(), m_clock);
        // The share keeps references to the model and to m_calls, so both have to outlive it.
        env.imagine = [this](engine::AppModel &model) {
            return std::make_unique<RecordingImagineShare>(model, m_calls);
        };
        m_model = std::make_unique<engine::AppModel>(std::move(env));
    }

    void TearDown() override
    {
        // The list was built on a reference to the model, so it has to go first.
        m_library.reset();
        m_model.reset();
        // Work still running on either pool ends here, and its posted events are delivered next,
        // while the shared clock, defaults and hand-off are still set.
        safety::safetyThreadPool()->waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        platform::DesktopHandoff::setShared(nullptr);
        platform::Clock::setShared(nullptr);
        // The shared pointer is raw and m_defaults owns the object, so it is cleared before the
        // member is destroyed.
        platform::UserDefaults::setShared(nullptr);
    }

    // Built on first use, so a test can fill the model beforehand; after m_library is reset, the
    // next call builds a fresh list from the items of that moment.
    ImagineLibraryModel &library()
    {
        if (!m_library)
            m_library = std::make_unique<ImagineLibraryModel>(*m_model);
        return *m_library;
    }

    // An item made `minutesAgo` before the fixed clock, its file in the test's folder
    // (written only when `onDisk`).
    model::ImagineItem item(const QString &prompt,
        model::ImagineKind kind = model::ImagineKind::image, int minutesAgo = 0,
        bool onDisk = false)
    {
        model::ImagineItem made;
        made.id = QUuid::createUuid();
        made.kind = kind;
        made.prompt = prompt;
        made.fileName = made.id.toString(QUuid::WithoutBraces).toUpper()
            + (kind == model::ImagineKind::video ? QStringLiteral(".mp4") : QStringLiteral(".png"));
        made.localPath = m_root.filePath(made.fileName);
        // Counted back from the clock's starting time: 180 minutes gives 10800 seconds earlier,
        // and 0 gives exactly that time.
        made.createdAt = kNow.addSecs(-60 * minutesAgo);
        if (onDisk) {
            QFile file(made.localPath);
            file.open(QIODevice::WriteOnly);
            // Placeholder bytes, enough for a file to exist but not a decodable picture or video.
            file.write("media");
        }
        return made;
    }

    // Images with prompts "prompt 0", "prompt 1" and so on, each with its own id and all created
    // at kNow; a count of 0 gives an empty list.
    QList<model::ImagineItem> items(int count)
    {
        QList<model::ImagineItem> made;
        for (int i = 0; i < count; ++i)
            made.append(item(QStringLiteral("prompt %1").arg(i)));
        return made;
    }

    inline static const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

    // Declared first and so destroyed last: the folder outlasts the defaults and the model that
    // were given paths or objects from it.
    QTemporaryDir m_root;
    std::unique_ptr<platform::UserDefaults> m_defaults;
    std::shared_ptr<platform::RecordingDesktopHandoff> m_handoff;
    std::shared_ptr<platform::FakeClock> m_clock;
    ImagineCalls m_calls;
    std::unique_ptr<engine::AppModel> m_model;
    std::unique_ptr<ImagineLibraryModel> m_library;
};

} // namespace kestrove::ui::imagine::testing
