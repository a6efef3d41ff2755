#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrove::engine {
class AppModel;
} // namespace kestrove::engine

namespace kestrove::ui::shell {

// Which of the window's panels are open: the command palette and the inspector, with the
// inspector's tab. Main thread only.
class WindowPanels : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell.")
    Q_PROPERTY(bool commandPaletteVisible READ commandPaletteVisible WRITE setCommandPaletteVisible
            NOTIFY commandPaletteVisibleChanged)
    Q_PROPERTY(bool inspectorVisible READ inspectorVisible WRITE setInspectorVisible NOTIFY
            inspectorVisibleChanged)
public:
    explicit WindowPanels(engine::AppModel &model, QObject *parent = nullptr);

    bool commandPaletteVisible() const;
    void setCommandPaletteVisible(bool visible);
    bool inspectorVisible() const;
    void setInspectorVisible(bool visible);

    Q_INVOKABLE void openPalette() { setCommandPaletteVisible(true); }
    // The inspector on its Changes tab.
    Q_INVOKABLE void reviewGitChanges();
    Q_INVOKABLE void toggleInspector() { setInspectorVisible(!inspectorVisible()); }

Q_SIGNALS:
    void commandPaletteVisibleChanged();
    void inspectorVisibleChanged();

private:
    engine::AppModel &m_model;
};

} // namespace kestrove::ui::shell
