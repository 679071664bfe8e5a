/*
 * Holds raw pointers to the parts of one dialog, null until setupUi has run; Qt parents and
 * layouts own the objects, so don't delete them through these pointers or use them once the dialog
 * is gone.
 */
#pragma once
// Layout of the export progress dialog: builds every widget under the dialog, holds no behaviour.

class QDialog;
class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

class Ui_TesviraProgressBar
{
public:
    QFrame *topFrame = nullptr;
    QVBoxLayout *verticalLayout_6 = nullptr;
    QVBoxLayout *wrapper_exporting = nullptr;
    QLabel *label_exporting = nullptr;
    QFrame *bottom_frame = nullptr;
    QVBoxLayout *verticalLayout_7 = nullptr;
    QVBoxLayout *wrapper_progresscontent = nullptr;
    QSpacerItem *verticalSpacer = nullptr;
    QProgressBar *progress_bar = nullptr;
    QSpacerItem *verticalSpacer_2 = nullptr;
    QHBoxLayout *wrapper_statuscancel = nullptr;
    QLabel *label_currentfile = nullptr;
    QSpacerItem *horizontalSpacer = nullptr;
    QPushButton *btn_cancel = nullptr;

    void setupUi(QDialog *TesviraProgressBar);
    // Writes through the label and button pointers, so setupUi must come first.
    void retranslateUi(QDialog *TesviraProgressBar);
};
