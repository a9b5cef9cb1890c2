// The converter's movie: every control of the window surface. It honours the commands and
// variables of docs/movie-contract.md and nothing else: the program owns the list, the options
// and the queue; the movie shows them and announces changes.
//
// Geometry: the player places this document at (-87,-5) in a 624 × 517 window, so the visible
// face is the 580 × 455 rectangle at (87,5). Inside `face` the coordinates are the window's,
// which lets the layout meet the two native progress bars at (200,147) and (200,208), 283 × 11,
// shown over the movie while a conversion runs.
//
// The root is a Movie (Kestrova.Pages): that type holds the contract and the state the parts
// share. This document lays out the face on it from the parts of the two modules beside it,
// Kestrova.Controls (the visual language `Theme` and the controls) and Kestrova.Pages (the
// face's parts). Each part reaches this root through its `movie` property.
import QtQuick
import Kestrova.Controls
import Kestrova.Pages

Movie {
    id: root
    width: 667
    height: 460

    // The face answers what the root announces.
    onListReplacing: filesPage.holdPlace()
    onListReplaced: filesPage.restorePlace()
    onRunFinished: doneNotice.open()
    onAboutRequested: aboutBox.open()

    // ---- The face ------------------------------------------------------------------------
    Item {
        id: face
        x: Theme.faceLeft
        y: Theme.faceTop
        width: 580
        height: 455

        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.window
        }
        TitleBar { movie: root }
        PageBar { movie: root; y: 56 }
        FilesPage { id: filesPage; movie: root }
        OutputPage { movie: root }
        WavPage { movie: root }
        Mp3Page { movie: root }
        Footer { movie: root; y: 400 }
        DropOverlay { movie: root }
    }

    DoneNotice { id: doneNotice; movie: root; parent: face }
    AboutNotice { id: aboutBox; movie: root; parent: face }
}
