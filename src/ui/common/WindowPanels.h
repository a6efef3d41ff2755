#pragma once

#include "model/AppSection.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::common {

// Which of the window's panels are open: the command palette and the inspector, with the
// inspector's tab. The window owns one; the views that open, close or show a panel share it.
// Main thread only.
class WindowPanels : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window.")
    Q_PROPERTY(bool commandPaletteVisible READ commandPaletteVisible WRITE setCommandPaletteVisible
            NOTIFY commandPaletteVisibleChanged FINAL)
    Q_PROPERTY(bool inspectorVisible READ inspectorVisible WRITE setInspectorVisible NOTIFY
            inspectorVisibleChanged FINAL)
    Q_PROPERTY(QString inspectorTab READ inspectorTabText NOTIFY inspectorTabChanged FINAL)
public:
    explicit WindowPanels(QObject *parent = nullptr);

    bool commandPaletteVisible() const { return m_commandPaletteVisible; }
    void setCommandPaletteVisible(bool visible);
    bool inspectorVisible() const { return m_inspectorVisible; }
    void setInspectorVisible(bool visible);
    model::InspectorTab inspectorTab() const { return m_inspectorTab; }
    void setInspectorTab(model::InspectorTab tab);
    QString inspectorTabText() const;

    Q_INVOKABLE void openPalette() { setCommandPaletteVisible(true); }
    Q_INVOKABLE void closePalette() { setCommandPaletteVisible(false); }
    // The inspector on its Changes tab.
    Q_INVOKABLE void reviewGitChanges();
    Q_INVOKABLE void toggleInspector() { setInspectorVisible(!inspectorVisible()); }

Q_SIGNALS:
    void commandPaletteVisibleChanged();
    void inspectorVisibleChanged();
    void inspectorTabChanged();

private:
    bool m_commandPaletteVisible = false;
    bool m_inspectorVisible = true;
    model::InspectorTab m_inspectorTab = model::InspectorTab::context;
};

} // namespace kestrove::ui::common
