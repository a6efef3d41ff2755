import QtQuick
import QtQuick.Pdf

// A PDF's pages, first page first, scrolled as one column.
Item {
    id: pdf
    objectName: "pdfPreview"
    property url source
    readonly property alias pageCount: document.pageCount
    readonly property alias status: document.status

    PdfDocument {
        id: document
        source: pdf.source
    }
    PdfMultiPageView {
        objectName: "pdfPages"
        anchors.fill: parent
        document: document
    }
}
