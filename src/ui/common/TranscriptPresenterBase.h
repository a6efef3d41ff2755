#pragma once

#include "ui/common/RunStatusText.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrove::ui::transcript {

class TranscriptListModel;

// What the transcript's list, rows, action bars, attachment tiles and working line read,
// whichever conversation they show: the local one or a paired host's task. Both presenters
// derive from it and the shared views declare this type, so that the two keep the one
// contract. What only one side has (the local pane's layout, a host's empty task) stays with
// that side. Main thread only.
class TranscriptPresenterBase : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The local and the host task's transcript presenters derive from it.")
    Q_MOC_INCLUDE("ui/common/TranscriptListModel.h")
    Q_PROPERTY(kestrove::ui::transcript::TranscriptListModel *items READ itemList NOTIFY
            itemsChanged FINAL)
    Q_PROPERTY(QString section READ section NOTIFY sectionChanged FINAL)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged FINAL)
    Q_PROPERTY(kestrove::ui::RunStatusText::WorkingLine workingLine READ workingLine NOTIFY
            workingLineChanged FINAL)
    // Changes whenever the action bars' inputs change.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged FINAL)
    Q_PROPERTY(QString navigationEntryID READ navigationEntryID NOTIFY navigationChanged FINAL)
    // Whether the list carries out a request already set when it appears, and whether the
    // presenter releases a request itself (else the list does, a while after carrying it out).
    Q_PROPERTY(bool navigatesOnAppearance READ navigatesOnAppearance CONSTANT FINAL)
    Q_PROPERTY(bool releasesNavigation READ releasesNavigation CONSTANT FINAL)
    // Whether the presenter keeps the rows' "Copied" marks (`copiedEntryIDs`, `copyEntry`);
    // else each row keeps its own.
    Q_PROPERTY(bool tracksCopies READ tracksCopies CONSTANT FINAL)
    Q_PROPERTY(QStringList copiedEntryIDs READ copiedEntryIDs NOTIFY copiedChanged FINAL)
    Q_PROPERTY(bool opensAttachments READ opensAttachments CONSTANT FINAL)
    Q_PROPERTY(QString editSheetTitle READ editSheetTitle CONSTANT FINAL)
    Q_PROPERTY(QString editSheetDetail READ editSheetDetail CONSTANT FINAL)
public:
    using QObject::QObject;

    virtual TranscriptListModel *itemList() const = 0;
    virtual QString section() const = 0;
    virtual bool working() const = 0;
    virtual RunStatusText::WorkingLine workingLine() const = 0;
    virtual int revision() const = 0;
    virtual QString navigationEntryID() const = 0;
    virtual bool navigatesOnAppearance() const { return false; }
    virtual bool releasesNavigation() const { return false; }
    virtual bool tracksCopies() const { return false; }
    virtual QStringList copiedEntryIDs() const { return {}; }
    virtual bool opensAttachments() const { return true; }
    virtual QString editSheetTitle() const;
    virtual QString editSheetDetail() const;

    // The working line's clock: a view that shows it asks for the tick while on screen.
    Q_INVOKABLE virtual void watchSeconds(bool on) = 0;
    // Whether a reader whose end marker is `endBottom` below the visible top, in a view
    // `visibleHeight` tall, is at the latest content.
    Q_INVOKABLE bool isAtLatest(double endBottom, double visibleHeight) const;
    Q_INVOKABLE virtual QString navigationID() const = 0;
    Q_INVOKABLE virtual void finishNavigation(const QString &requestID) = 0;

    // Message actions. `revision` is the presenter's revision the caller read, so that its
    // binding is evaluated again whenever the bar's inputs change.
    Q_INVOKABLE virtual QVariantList actionItems(
        const QString &entryID, bool copied, int revision = 0) const = 0;
    Q_INVOKABLE virtual QVariantList providerMenu() const = 0;
    Q_INVOKABLE virtual bool copyText(const QString &text) = 0;
    // Copies the entry's text and marks it copied (presenters that track copies).
    Q_INVOKABLE virtual bool copyEntry(const QString &entryID);
    Q_INVOKABLE virtual void toggleSpeech(const QString &entryID) = 0;
    Q_INVOKABLE virtual void retry(const QString &entryID) = 0;
    Q_INVOKABLE virtual void retryWith(const QString &entryID, const QString &provider) = 0;
    Q_INVOKABLE virtual void branch(const QString &entryID) = 0;
    Q_INVOKABLE virtual bool canCreateBranch(const QString &prompt) const = 0;
    Q_INVOKABLE virtual void createBranch(const QString &entryID, const QString &prompt) = 0;

    // Attachments: where one is (empty: nowhere to tell), its picture (empty: none).
    Q_INVOKABLE virtual QString attachmentLocation(const QString &path) const = 0;
    Q_INVOKABLE virtual void openAttachment(const QString &path) = 0;
    Q_INVOKABLE virtual QUrl attachmentImageURL(const QString &path) const = 0;

Q_SIGNALS:
    void itemsChanged();
    void sectionChanged();
    void workingChanged();
    void workingLineChanged();
    void revisionChanged();
    void navigationChanged();
    void copiedChanged();
};

} // namespace kestrove::ui::transcript
