#pragma once

class QWidget;

namespace ui {

// Every termination signal (SIGTERM, SIGINT) ends the program through its normal shutdown, without a question:
// the open modal windows are closed (a dialog or message pop-up as with Escape, a ModalForm through its
// EndOnSignal, which may keep it open until its work is done), and once none is open and only the program's main
// loop runs, mainWindow is closed and that loop ended with 0. From the first signal on nobody answers a question
// any more (platform::terminationRequested): a pop-up answers as Escape would without showing, a file dialog is
// cancelled and a modal form does not open. A later signal closes again whatever is open. Main thread; false when
// the signals could not be taken.
bool EndOnTerminationSignals(QWidget& mainWindow);

} // namespace ui
