#include "ui/controls/ShellIcons.h"

#include <QHash>
#include <QIcon>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QStandardPaths>

namespace kestrove::ui::controls {

namespace {

// QIcon looks for a theme folder of this name under the search paths. create() compares the
// current theme name with it to decide whether to call installTheme().
constexpr auto kTheme = "kestrove";
// create() registers the provider under this name and source() writes it as the host of its
// addresses; if the two differed, the engine would find no provider. It is lower case because QUrl
// lowercases hosts.
constexpr auto kProvider = "shellicon";

// Draws a theme icon at the size the image asks for (its source size times the screen's
// pixel ratio) through the icon's own engine. An image bound to the icon's file instead
// goes through the image reader, which loads the metadata of every image-format plugin the
// first time, maps the SVG image plugin and parses each file twice. `ShellIcon` loads
// synchronously, so this runs on the GUI thread, where QIcon and QPixmap belong.
class ShellIconProvider : public QQuickImageProvider
{
public:
    ShellIconProvider()
        : QQuickImageProvider(QQuickImageProvider::Image)
    {
    }

    // `id` is the part of the address after the provider's name, here the icon name. A name that
    // QIcon cannot resolve ends as a null image with a reported size of 0x0.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        // A request without a usable source size falls back to 16x16. The whole size is replaced
        // when either side is zero or less, so 32x0 is drawn as 16x16, not as 32x32.
        const QSize wanted
            = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(16, 16);
        QImage image = takeDrawnAhead(id, wanted);
        // Null means that nothing was stored for this name and size, or that the earlier drawing
        // itself came out null; either way it is drawn now.
        if (image.isNull())
            image = draw(id, wanted);
        // Reports the size really drawn, since QIcon may return a pixmap smaller than the one
        // asked for.
        if (size)
            *size = image.size();
        return image;
    }

    // Used by both requestImage() and drawAhead(), so an icon drawn ahead is made the same way as
    // one drawn on request. Being static, it needs no provider or engine.
    static QImage draw(const QString &id, QSize wanted)
    {
        // `wanted` is already in device pixels, so the ratio is fixed at 1.0. A 16-point icon on a
        // screen with ratio 2 arrives here as 32x32; applying the ratio again would give 64x64.
        return QIcon::fromTheme(id).pixmap(wanted, 1.0).toImage();
    }

    // The size is part of the key because one icon can be wanted at several sizes: "edit-copy" at
    // 32 by 32 becomes "edit-copy@32x32". Storing and taking both build their keys here, and only
    // an exact match of name and size is found.
    static QString drawnAheadKey(const QString &id, QSize wanted)
    {
        return id + QLatin1Char('@') + QString::number(wanted.width()) + QLatin1Char('x')
            + QString::number(wanted.height());
    }

    // Images drawn but not yet claimed, one store for the process and not one per provider:
    // drawAhead() can fill it before an engine exists, and the first engine to ask gets the image.
    // Nothing locks it, so it has to be used from the GUI thread alone.
    static QHash<QString, QImage> &drawnAhead()
    {
        static QHash<QString, QImage> images;
        return images;
    }

    static QImage takeDrawnAhead(const QString &id, QSize wanted)
    {
        QHash<QString, QImage> &images = drawnAhead();
        // take() removes the entry, so a stored image is handed out once and a second request that
        // reaches the provider is drawn anew. The empty check saves building a key once the store
        // has drained.
        return images.isEmpty() ? QImage() : images.take(drawnAheadKey(id, wanted));
    }
};

} // namespace

// Extends the search paths already set instead of replacing them. The contains() checks keep a
// folder from being listed twice when this runs again.
void ShellIcons::installTheme()
{
    QStringList paths = QIcon::themeSearchPaths();
    // The locations start with the user's own data folder, and appending keeps that order behind
    // the paths already present. A location "/usr/share" adds "/usr/share/icons".
    for (const QString &folder :
        QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = folder + QStringLiteral("/icons");
        if (!paths.contains(icons))
            paths.append(icons);
    }
    // Our own theme (built in) draws the few symbols Breeze has only in two colours, which
    // the views' one-colour tint would fill in; it inherits everything else from Breeze.
    const QString builtIn = QStringLiteral(":/icons");
    // Prepended when absent, so it comes before the folders on disk; a path already listed keeps
    // its place.
    if (!paths.contains(builtIn))
        paths.prepend(builtIn);
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QLatin1String(kTheme));
}

namespace {

// Built on the first call, then shared and never changed. The mapping goes one way: "mic" and
// "mic.fill" both give "audio-input-microphone", so an icon name does not lead back to a single
// symbol.
const QHash<QString, QString> &symbolTable()
{
    // List a symbol once, whichever group it belongs to: the hash holds one icon per key, so a
    // repeated key would leave only one of the two icons in effect. Keys match exactly, so "pin"
    // and "pin.fill" need an entry each although both give "pin".
    static const QHash<QString, QString> table {
        { QStringLiteral("sidebar.left"), QStringLiteral("sidebar-expand-left") },
        { QStringLiteral("sidebar.trailing"), QStringLiteral("kestrove-sidebar-right") },
        { QStringLiteral("magnifyingglass"), QStringLiteral("system-search") },
        { QStringLiteral("square.and.pencil"), QStringLiteral("document-edit") },
        { QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh") },
        { QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh") },
        { QStringLiteral("rectangle.portrait.and.arrow.right"),
            QStringLiteral("kestrove-log-out") },
        { QStringLiteral("arrow.triangle.branch"), QStringLiteral("kestrove-branch") },
        { QStringLiteral("folder"), QStringLiteral("kestrove-folder") },
        { QStringLiteral("folder.fill"), QStringLiteral("kestrove-folder-fill") },
        { QStringLiteral("folder.badge.plus"), QStringLiteral("folder-new") },
        { QStringLiteral("ellipsis.circle"), QStringLiteral("kestrove-ellipsis-circle") },
        { QStringLiteral("checkmark.circle.fill"), QStringLiteral("kestrove-check-circle-fill") },
        { QStringLiteral("checkmark"), QStringLiteral("dialog-ok-apply") },
        { QStringLiteral("circle"), QStringLiteral("kestrove-circle") },
        { QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy") },
        { QStringLiteral("square.and.arrow.up"), QStringLiteral("document-share") },
        { QStringLiteral("pin"), QStringLiteral("pin") },
        { QStringLiteral("pencil"), QStringLiteral("edit-rename") },
        { QStringLiteral("archivebox"), QStringLiteral("archive-insert") },
        { QStringLiteral("trash"), QStringLiteral("edit-delete") },
        { QStringLiteral("desktopcomputer"), QStringLiteral("kestrove-computer") },
        { QStringLiteral("chevron.down"), QStringLiteral("arrow-down") },
        { QStringLiteral("chevron.right"), QStringLiteral("arrow-right") },
        { QStringLiteral("bubble.left.and.bubble.right.fill"), QStringLiteral("dialog-messages") },
        { QStringLiteral("sparkles.rectangle.stack.fill"),
            QStringLiteral("view-media-visualization") },
        { QStringLiteral("desktopcomputer.and.macbook"), QStringLiteral("kestrove-computer") },
        { QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("kestrove-warning") },
        { QStringLiteral("xmark"), QStringLiteral("kestrove-xmark") },
        { QStringLiteral("plus"), QStringLiteral("list-add") },
        { QStringLiteral("arrow.up"), QStringLiteral("kestrove-arrow-up") },
        { QStringLiteral("point.3.connected.trianglepath.dotted"),
            QStringLiteral("network-connect") },
        { QStringLiteral("key.slash"), QStringLiteral("object-locked") },
        { QStringLiteral("checkmark.shield"), QStringLiteral("kestrove-shield-check") },
        { QStringLiteral("checkmark.shield.fill"), QStringLiteral("kestrove-shield-check") },
        { QStringLiteral("arrow.down.circle.fill"), QStringLiteral("download") },
        { QStringLiteral("clock.fill"), QStringLiteral("chronometer") },
        { QStringLiteral("mic"), QStringLiteral("audio-input-microphone") },
        // Composer and run controls.
        { QStringLiteral("hammer.fill"), QStringLiteral("run-build") },
        { QStringLiteral("list.bullet.clipboard.fill"), QStringLiteral("view-list-details") },
        { QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("document-preview") },
        { QStringLiteral("hand.raised.fill"), QStringLiteral("kestrove-hand") },
        { QStringLiteral("bolt.shield.fill"), QStringLiteral("kestrove-shield-bolt") },
        { QStringLiteral("text.line.first.and.arrowtriangle.forward"),
            QStringLiteral("format-list-ordered") },
        { QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop") },
        { QStringLiteral("play.fill"), QStringLiteral("media-playback-start") },
        { QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause") },
        { QStringLiteral("mic.fill"), QStringLiteral("audio-input-microphone") },
        { QStringLiteral("waveform"), QStringLiteral("audio-volume-high") },
        { QStringLiteral("text.badge.plus"), QStringLiteral("document-new") },
        { QStringLiteral("text.badge.star"), QStringLiteral("favorite") },
        { QStringLiteral("photo.on.rectangle.angled"), QStringLiteral("insert-image") },
        { QStringLiteral("paperclip"), QStringLiteral("mail-attachment") },
        { QStringLiteral("terminal"), QStringLiteral("dialog-scripts") },
        { QStringLiteral("chevron.left.forwardslash.chevron.right"),
            QStringLiteral("code-context") },
        { QStringLiteral("doc.fill"), QStringLiteral("kestrove-doc") },
        { QStringLiteral("photo.fill"), QStringLiteral("kestrove-photo") },
        { QStringLiteral("arrow.up.to.line"), QStringLiteral("go-top") },
        { QStringLiteral("cpu"), QStringLiteral("kestrove-cpu") },
        { QStringLiteral("checkmark.seal"), QStringLiteral("kestrove-seal") },
        { QStringLiteral("brain.head.profile"), QStringLiteral("games-config-options") },
        { QStringLiteral("wand.and.stars"), QStringLiteral("tools-wizard") },
        { QStringLiteral("chart.bar.xaxis"), QStringLiteral("office-chart-bar") },
        { QStringLiteral("chevron.up.chevron.down"), QStringLiteral("kestrove-chevron-up-down") },
        { QStringLiteral("circle.slash"), QStringLiteral("dialog-cancel") },
        { QStringLiteral("clock"), QStringLiteral("clock") },
        { QStringLiteral("sparkles"), QStringLiteral("kestrove-sparkles") },
        { QStringLiteral("moon.stars.fill"), QStringLiteral("kestrove-moon-stars") },
        { QStringLiteral("cube.transparent.fill"), QStringLiteral("view-process-tree") },
        { QStringLiteral("circle.hexagongrid.fill"), QStringLiteral("object-rotate-right") },
        { QStringLiteral("cloud.fill"), QStringLiteral("cloud-upload") },
        // Settings window.
        { QStringLiteral("gearshape.fill"), QStringLiteral("configure") },
        { QStringLiteral("square.stack.3d.up.fill"), QStringLiteral("view-process-all") },
        { QStringLiteral("square.stack.3d.up"), QStringLiteral("view-process-all") },
        { QStringLiteral("wrench.and.screwdriver"), QStringLiteral("tools") },
        { QStringLiteral("folder.badge.questionmark"), QStringLiteral("kestrove-folder-question") },
        { QStringLiteral("server.rack"), QStringLiteral("server-database") },
        { QStringLiteral("stethoscope"), QStringLiteral("kestrove-stethoscope") },
        { QStringLiteral("lock.shield.fill"), QStringLiteral("object-locked") },
        { QStringLiteral("textformat.size"), QStringLiteral("format-font-size-more") },
        { QStringLiteral("minus"), QStringLiteral("list-remove") },
        { QStringLiteral("creditcard.fill"), QStringLiteral("wallet-open") },
        { QStringLiteral("creditcard.trianglebadge.exclamationmark"),
            QStringLiteral("wallet-open") },
        { QStringLiteral("slider.horizontal.3"), QStringLiteral("view-filter") },
        { QStringLiteral("exclamationmark.circle.fill"),
            QStringLiteral("kestrove-warning-circle") },
        { QStringLiteral("exclamationmark.shield.fill"),
            QStringLiteral("kestrove-shield-exclamation") },
        { QStringLiteral("xmark.circle.fill"), QStringLiteral("window-close") },
        { QStringLiteral("gauge.with.dots.needle.33percent"), QStringLiteral("office-chart-ring") },
        { QStringLiteral("arrow.counterclockwise.circle"), QStringLiteral("edit-undo") },
        { QStringLiteral("tray.full.fill"), QStringLiteral("mail-folder-inbox") },
        { QStringLiteral("signature"), QStringLiteral("document-sign") },
        // The transcript's symbols.
        { QStringLiteral("speaker.wave.2"), QStringLiteral("audio-volume-high") },
        { QStringLiteral("stop.circle"), QStringLiteral("kestrove-stop-circle") },
        { QStringLiteral("arrow.up.circle"), QStringLiteral("kestrove-arrow-up-circle") },
        { QStringLiteral("arrow.left.arrow.right"), QStringLiteral("kestrove-arrows-left-right") },
        { QStringLiteral("arrow.down"), QStringLiteral("kestrove-arrow-down") },
        { QStringLiteral("ellipsis"), QStringLiteral("kestrove-ellipsis") },
        { QStringLiteral("checklist"), QStringLiteral("view-task") },
        { QStringLiteral("circle.dotted"), QStringLiteral("kestrove-circle-dotted") },
        { QStringLiteral("lightbulb"), QStringLiteral("games-hint") },
        { QStringLiteral("ladybug"), QStringLiteral("tools-report-bug") },
        // The task inspector.
        { QStringLiteral("sidebar.right"), QStringLiteral("view-right-new") },
        { QStringLiteral("eye"), QStringLiteral("kestrove-eye") },
        { QStringLiteral("eye.slash"), QStringLiteral("view-hidden") },
        { QStringLiteral("clock.arrow.circlepath"), QStringLiteral("chronometer") },
        { QStringLiteral("shippingbox"), QStringLiteral("package") },
        { QStringLiteral("doc.badge.gearshape"), QStringLiteral("code-context") },
        { QStringLiteral("bookmark.fill"), QStringLiteral("bookmark-new") },
        { QStringLiteral("arrow.uturn.backward"), QStringLiteral("edit-undo") },
        { QStringLiteral("arrow.up.forward"), QStringLiteral("go-next") },
        { QStringLiteral("arrow.up.forward.app"), QStringLiteral("document-open") },
        { QStringLiteral("checkmark.bubble"), QStringLiteral("dialog-ok") },
        { QStringLiteral("checkmark.circle"), QStringLiteral("dialog-ok") },
        { QStringLiteral("person.2.wave.2"), QStringLiteral("dialog-messages") },
        { QStringLiteral("text.bubble"), QStringLiteral("edit-comment") },
        { QStringLiteral("photo"), QStringLiteral("kestrove-photo") },
        { QStringLiteral("film"), QStringLiteral("kestrove-film") },
        // Imagine.
        { QStringLiteral("video"), QStringLiteral("camera-video-symbolic") },
        { QStringLiteral("play.circle.fill"), QStringLiteral("kestrove-play-circle") },
        { QStringLiteral("arrow.up.forward.square"), QStringLiteral("kestrove-open-square") },
        { QStringLiteral("doc.richtext"), QStringLiteral("kestrove-doc-rich") },
        { QStringLiteral("safari"), QStringLiteral("kestrove-compass") },
        { QStringLiteral("doc.text"), QStringLiteral("kestrove-doc") },
        { QStringLiteral("doc"), QStringLiteral("kestrove-doc") },
        // The sidebar's and the palette's symbols.
        { QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("dialog-messages") },
        { QStringLiteral("bubble.left"), QStringLiteral("dialog-messages") },
        { QStringLiteral("bolt.fill"), QStringLiteral("kestrove-bolt") },
        { QStringLiteral("pin.fill"), QStringLiteral("pin") },
        { QStringLiteral("pin.slash"), QStringLiteral("kestrove-pin-slash") },
        { QStringLiteral("stop.circle.fill"), QStringLiteral("kestrove-stop-circle-fill") },
        { QStringLiteral("person.fill"), QStringLiteral("user-identity") },
        { QStringLiteral("info.circle"), QStringLiteral("kestrove-info-circle") },
        { QStringLiteral("text.cursor"), QStringLiteral("insert-text") },
        { QStringLiteral("bolt.horizontal.circle"), QStringLiteral("network-connect") },
        { QStringLiteral("return"), QStringLiteral("key-enter") },
        { QStringLiteral("arrow.down.to.line"), QStringLiteral("download") },
        // The remote sidebar's and the pairing screen's symbols.
        { QStringLiteral("lock.fill"), QStringLiteral("object-locked") },
        { QStringLiteral("link"), QStringLiteral("insert-link") },
        { QStringLiteral("text.magnifyingglass"), QStringLiteral("edit-find") },
        { QStringLiteral("arrow.right"), QStringLiteral("kestrove-arrow-right") },
        // Remote Access, Personal Gateway and Fleet & Automations.
        { QStringLiteral("qrcode"), QStringLiteral("view-barcode-qr") },
        { QStringLiteral("network"), QStringLiteral("kestrove-network") },
        { QStringLiteral("wifi"), QStringLiteral("network-wireless") },
        { QStringLiteral("key.fill"), QStringLiteral("kestrove-key") },
        { QStringLiteral("cpu.fill"), QStringLiteral("kestrove-cpu") },
        { QStringLiteral("slash.circle.fill"), QStringLiteral("process-stop") },
        { QStringLiteral("pc"), QStringLiteral("kestrove-computer") },
        { QStringLiteral("clock.badge.checkmark.fill"), QStringLiteral("view-calendar-tasks") },
    };
    return table;
}

} // namespace

// The engine calls this when it first needs the singleton and then owns the returned object. Each
// engine gets its own instance and provider, while the theme and the store of drawn images are
// common to the process.
ShellIcons *ShellIcons::create(QQmlEngine *engine, QJSEngine *)
{
    // A view loaded without the program's start-up (a test, a tool) still draws its symbols.
    if (QIcon::themeName() != QLatin1String(kTheme))
        installTheme();
    // The engine takes ownership of the provider, so nothing here deletes it. A provider already
    // registered under the name is left in place, and without an engine this step is skipped.
    if (engine && !engine->imageProvider(QLatin1String(kProvider)))
        engine->addImageProvider(QLatin1String(kProvider), new ShellIconProvider);
    return new ShellIcons;
}

void ShellIcons::drawAhead(const QList<std::pair<QString, int>> &icons, qreal devicePixelRatio)
{
    QHash<QString, QImage> &images = ShellIconProvider::drawnAhead();
    for (const auto &[id, side] : icons) {
        // A view asks for its image's source size in device pixels.
        const QSize wanted = QSize(side, side) * devicePixelRatio;
        // The multiplication rounds each side to a whole pixel: 18 at ratio 1.25 is 22.5, so the
        // key ends in "@23x23".
        const QString key = ShellIconProvider::drawnAheadKey(id, wanted);
        // An icon listed twice, or still unclaimed from an earlier call, is not drawn again.
        if (!images.contains(key))
            images.insert(key, ShellIconProvider::draw(id, wanted));
    }
}

// Frees the images whose view never came or asked for another size; otherwise they would stay as
// long as the program runs. Images already claimed are not affected, because taking them removed
// them from the store, and a forgotten icon is drawn on request if a view wants it later.
void ShellIcons::forgetDrawnAhead()
{
    ShellIconProvider::drawnAhead().clear();
}

// Falls by one with each image a view takes. A count that stays above zero after the views have
// loaded points to a name or size given to drawAhead() that no view requested.
qsizetype ShellIcons::drawnAheadCount()
{
    return ShellIconProvider::drawnAhead().size();
}

QUrl ShellIcons::source(const QString &iconName) const
{
    // A symbol unknown to iconFor() arrives here as an empty name. The empty address leaves the
    // view's image without a source, so the provider is not asked for a nameless icon.
    if (iconName.isEmpty())
        return {};
    return QUrl(QStringLiteral("image://%1/%2").arg(QLatin1String(kProvider), iconName));
}

QString ShellIcons::iconFor(const QString &symbol)
{
    // value() returns an empty string for a missing key, so an unknown symbol shows up as a
    // missing icon and not as an error.
    return symbolTable().value(symbol);
}

QStringList ShellIcons::allSymbols()
{
    QStringList symbols = symbolTable().keys();
    // QHash gives its keys in no fixed order, which can differ from run to run; sorting makes the
    // list the same each time.
    symbols.sort();
    return symbols;
}

} // namespace kestrove::ui::controls
