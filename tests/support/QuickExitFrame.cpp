// Test programs that show Qt Quick windows draw one last small frame after their last test.
// The scene graph deletes the textures of closed windows' images only at the end of a later
// frame; without one they would still be queued when the program ends, and be lost.
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class QuickExitFrame final : public ::testing::Environment
{
public:
    void TearDown() override
    {
        QQuickWindow window;
        window.resize(8, 8);
        window.show();
        if (QTest::qWaitForWindowExposed(&window))
            window.grabWindow();
    }
};

[[maybe_unused]] const auto *const kQuickExitFrame
    = ::testing::AddGlobalTestEnvironment(new QuickExitFrame);

} // namespace
