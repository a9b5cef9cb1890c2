#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

class QLabel;
class QPushButton;

namespace kestrova::qt {

// The usage guide: an instruction above a diagram of converting from a file manager's context
// menu, and a Close button. Fixed in size; Escape leaves it open.
class frmsetupForm final : public QDialog {
    Q_OBJECT
public:
    static const char* const caption;
    static const char* const instruction;
    static constexpr int clientWidth = 505;
    static constexpr int clientHeight = 500;
    static constexpr const char* pictureName = "install-guide.png";
    static constexpr const char* iconName = "icon.png";

    // The picture and icon come from `programFolder`; without them the window still works.
    explicit frmsetupForm(const QString& programFolder, QWidget* parent = nullptr);

    QPushButton* cmdClose;
    QLabel* Label1;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPixmap picture_;
};

} // namespace kestrova::qt
