#pragma once

#include "model/ImagineKind.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::imagine {

class ImagineLibraryModel;

// One segment of the kind picker: the raw kind, its label and symbol.
struct ImagineKindSegment
{
    Q_GADGET
    QML_VALUE_TYPE(imagineKindSegment)
    Q_PROPERTY(QString value MEMBER value FINAL)
    Q_PROPERTY(QString label MEMBER label FINAL)
    Q_PROPERTY(QString symbol MEMBER symbol FINAL)
public:
    QString value;
    QString label;
    QString symbol;

    bool operator==(const ImagineKindSegment &) const = default;
};

// The gallery's columns for a width: how many, each tile's width, and the room from the
// gallery's leading edge to the first column (inset and centring).
struct ImagineGridLayout
{
    Q_GADGET
    QML_VALUE_TYPE(imagineGridLayout)
    Q_PROPERTY(int columns MEMBER columns FINAL)
    Q_PROPERTY(double tileWidth MEMBER tileWidth FINAL)
    Q_PROPERTY(double leading MEMBER leading FINAL)
public:
    int columns = 1;
    double tileWidth = 0;
    double leading = 18; // the gallery's inset

    bool operator==(const ImagineGridLayout &) const = default;
};

// The Imagine section's state and actions: the prompt and format being composed (they
// live as long as the section's view), which of install card, empty state or gallery and
// which of Generate or Stop is shown, the generation itself, opening and trashing items,
// and the gallery's columns. Acts only through the application model's Imagine
// operations. Main thread only.
class ImagineSectionPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrove::ui::imagine::ImagineLibraryModel *library READ library WRITE setLibrary
            NOTIFY libraryChanged FINAL)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY promptChanged FINAL)
    Q_PROPERTY(QString kind READ kindText WRITE setKindText NOTIFY kindChanged FINAL)
    Q_PROPERTY(QList<kestrove::ui::imagine::ImagineKindSegment> kinds READ kinds CONSTANT FINAL)
    Q_PROPERTY(bool canGenerate READ canGenerate NOTIFY canGenerateChanged FINAL)
    Q_PROPERTY(bool showsStop READ showsStop NOTIFY showsStopChanged FINAL)
    Q_PROPERTY(bool showsInstall READ showsInstall NOTIFY showsInstallChanged FINAL)
    Q_PROPERTY(bool showsEmpty READ showsEmpty NOTIFY showsEmptyChanged FINAL)
public:
    // The gallery's adaptive columns: tiles 230 to 360 wide, 14 apart, inside an inset of
    // 18, the columns centred in the width.
    static constexpr double kMinimumTile = 230;
    static constexpr double kMaximumTile = 360;
    static constexpr double kSpacing = 14;
    static constexpr double kInset = 18;

    using GridLayout = ImagineGridLayout;
    // For the gallery's whole width (the inset included).
    static GridLayout gridLayoutFor(double width);

    explicit ImagineSectionPresenter(QObject *parent = nullptr);

    ImagineLibraryModel *library() const { return m_library; }
    void setLibrary(ImagineLibraryModel *library);

    QString prompt() const { return m_prompt; }
    void setPrompt(const QString &prompt);
    model::ImagineKind kind() const { return m_kind; }
    void setKind(model::ImagineKind kind);
    QString kindText() const;
    void setKindText(const QString &kind);
    static QList<ImagineKindSegment> kinds();

    bool canGenerate() const;
    bool showsStop() const { return m_showsStop; }
    bool showsInstall() const { return m_showsInstall; }
    bool showsEmpty() const { return m_showsEmpty; }

    // Generate, or Return in the field: the trimmed prompt goes to the model and the field
    // empties; nothing happens for a blank prompt or while a generation works.
    Q_INVOKABLE void generate();
    // Return in the field: true when the section took the key. The input method keeps
    // Return while it is composing; otherwise Return never breaks the line.
    Q_INVOKABLE bool handleReturn(bool inputMethodComposing);
    Q_INVOKABLE void stop();
    // Hands the item's file to the desktop, only while the file is there.
    Q_INVOKABLE void open(const QString &itemID);
    Q_INVOKABLE void moveToTrash(const QString &itemID);
    // The columns for the gallery's width.
    Q_INVOKABLE kestrove::ui::imagine::ImagineGridLayout gridLayout(double width) const;

Q_SIGNALS:
    void libraryChanged();
    void promptChanged();
    void kindChanged();
    void canGenerateChanged();
    void showsStopChanged();
    void showsInstallChanged();
    void showsEmptyChanged();
    // The prompt field should take the keys: the window asked for the prompt's.
    void focusRequested();

private:
    void refreshState();
    void refreshInstall();
    void refreshEmpty();

    QPointer<ImagineLibraryModel> m_library;
    QString m_prompt;
    model::ImagineKind m_kind = model::ImagineKind::image;
    bool m_showsStop = false;
    bool m_showsInstall = false;
    bool m_showsEmpty = true;
};

static_assert(ImagineGridLayout {}.leading == ImagineSectionPresenter::kInset);

} // namespace kestrove::ui::imagine
