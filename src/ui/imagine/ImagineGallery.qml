pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kestrove.Controls
import Kestrove.Imagine

// The library as a grid of cards, newest first. Lazy: only the cards in view (and a
// short way beyond) exist, and each reads its preview anew when it is built.
GridView {
    id: grid
    objectName: "imagineGrid"
    required property ImagineSectionPresenter presenter

    // Before the grid has its width it lays out as if one tile wide, never narrower: cells
    // of a zero width would fill the first real width with hundreds of cards at once.
    readonly property imagineGridLayout layout: presenter.gridLayout(Math.max(width, 230 + 2 * 18))
    readonly property real tileWidth: layout.tileWidth
    readonly property real previewHeight: Math.round(tileWidth * 3 / 4)
    // Every card leaves room for two lines of prompt, so the rows line up.
    readonly property real infoHeight: 11 + 20 + 6 + 2 * captionMetrics.height + 6 + captionMetrics.height + 11

    FontMetrics { id: captionMetrics; font.pixelSize: 11 }

    model: ImagineLibraryModel
    clip: true
    flickableDirection: Flickable.VerticalFlick
    boundsBehavior: Flickable.StopAtBounds
    // The columns and the space between them come from the layout; GridView counts the
    // same columns in the whole width.
    cellWidth: tileWidth + 14
    cellHeight: previewHeight + infoHeight + 14
    leftMargin: layout.leading
    topMargin: 18
    bottomMargin: 18 - 14
    cacheBuffer: cellHeight
    ScrollBar.vertical: ScrollBar { objectName: "imagineGridScrollBar"; policy: ScrollBar.AsNeeded }

    delegate: ImagineCard {
        id: card
        width: grid.tileWidth
        height: grid.previewHeight + grid.infoHeight
        previewHeight: grid.previewHeight
        onOpenRequested: grid.presenter.open(itemID)
        onMenuRequested: (x, y) => {
            cardMenu.itemID = itemID
            cardMenu.popup(card, x, y)
        }
        onMenuRequestedBelow: (button) => {
            cardMenu.itemID = itemID
            cardMenu.popupBelow(button)
        }
    }

    // One menu for every card, aimed at the card it was opened on.
    KestroveMenu {
        id: cardMenu
        objectName: "imagineCardMenu"
        property string itemID
        KestroveMenuItem {
            objectName: "imagineOpenMenuItem"
            text: "Open"
            onTriggered: grid.presenter.open(cardMenu.itemID)
        }
        KestroveMenuItem {
            objectName: "imagineTrashMenuItem"
            text: "Move to Trash"
            destructive: true
            // Once the menu has closed and handed the keys back: the last card takes the
            // gallery, this menu included, with it.
            onTriggered: Later.callWith(grid.presenter, "moveToTrash", cardMenu.itemID)
        }
    }
}
