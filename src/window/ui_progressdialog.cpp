/*
 * Builds the fixed 400 by 151 pixel export dialog: a coloured header strip over a lower panel with
 * a progress bar, a status label and a Cancel button. setupUi creates the widgets without text,
 * calls retranslateUi to fill the text in, and connects slots by object name last. The resources
 * and the button style come from Ui_Tesvira, so both windows share one look. No signal is handled
 * here; other code drives the dialog through the public pointers that setupUi fills.
 */
#include "window/ui_progressdialog.h"

#include "window/ui_tesvira.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_TesviraProgressBar::setupUi(QDialog *TesviraProgressBar)
{
    // The dialog does not rely on the main window having been built first. The header's style
    // sheet below names an image under ":/image", which can be found only once the resources are
    // registered; repeated calls cost nothing.
    Ui_Tesvira::register_resources();

    // A name the caller has already given the dialog is kept, for instance one that a style sheet
    // or a lookup depends on.
    if (TesviraProgressBar->objectName().isEmpty())
        TesviraProgressBar->setObjectName(QString::fromUtf8("TesviraProgressBar"));
    TesviraProgressBar->resize(400, 151);

    // The dialog itself gets no layout: the two frames are placed by hand, so resizing the dialog
    // does not stretch them. The header covers rows 0 to 40.
    topFrame = new QFrame(TesviraProgressBar);
    topFrame->setObjectName(QString::fromUtf8("topFrame"));
    topFrame->setGeometry(QRect(0, 0, 400, 41));
    topFrame->setStyleSheet(QString::fromUtf8("background-color: #b42b6f;\n"
                                              "background-image: url(:/image/imgs/img-bg-sections_progressBar.png);"));
    topFrame->setFrameShape(QFrame::StyledPanel);
    topFrame->setFrameShadow(QFrame::Raised);
    verticalLayout_6 = new QVBoxLayout(topFrame);
    verticalLayout_6->setObjectName(QString::fromUtf8("verticalLayout_6"));
    // Created without a parent; addLayout below hands it to verticalLayout_6, which then owns it.
    wrapper_exporting = new QVBoxLayout();
    wrapper_exporting->setObjectName(QString::fromUtf8("wrapper_exporting"));
    label_exporting = new QLabel(topFrame);
    label_exporting->setObjectName(QString::fromUtf8("label_exporting"));
    QFont header_font;
    header_font.setPointSize(11);
    header_font.setBold(true);
    // On the 0 to 99 weight scale 75 is the value of Bold, so this agrees with setBold and does
    // not make the text heavier still.
    header_font.setWeight(75);
    label_exporting->setFont(header_font);
    // The frame's image would be painted again inside the label; a transparent label lets the
    // header's own image show through instead.
    label_exporting->setStyleSheet(QString::fromUtf8("color: #e5e8eb;\n"
                                                     "background: transparent;"));
    wrapper_exporting->addWidget(label_exporting);
    verticalLayout_6->addLayout(wrapper_exporting);

    bottom_frame = new QFrame(TesviraProgressBar);
    bottom_frame->setObjectName(QString::fromUtf8("bottom_frame"));
    // 40 + 111 = 151, the dialog's height. Row 40 belongs to both frames, and this one, created
    // later, is painted on top there.
    bottom_frame->setGeometry(QRect(0, 40, 400, 111));
    bottom_frame->setStyleSheet(QString::fromUtf8("background-color: #e5e8eb;"));
    bottom_frame->setFrameShape(QFrame::StyledPanel);
    bottom_frame->setFrameShadow(QFrame::Raised);
    verticalLayout_7 = new QVBoxLayout(bottom_frame);
    verticalLayout_7->setObjectName(QString::fromUtf8("verticalLayout_7"));
    wrapper_progresscontent = new QVBoxLayout();
    wrapper_progresscontent->setObjectName(QString::fromUtf8("wrapper_progresscontent"));
    // This spacer and verticalSpacer_2 expand alike, which keeps the bar midway between the
    // panel's top and the status row. The layout owns both spacers.
    verticalSpacer = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    wrapper_progresscontent->addItem(verticalSpacer);

    progress_bar = new QProgressBar(bottom_frame);
    progress_bar->setObjectName(QString::fromUtf8("progress_bar"));
    progress_bar->setMinimumSize(QSize(0, 24));
    progress_bar->setStyleSheet(QString::fromUtf8("QProgressBar {\n"
                                                  "    color: rgb(53, 53, 53);\n"
                                                  "    text-align: center;\n"
                                                  "}\n"
                                                  "QProgressBar::chunk {\n"
                                                  "    background-color: #b42b6f;\n"
                                                  "}"));
    // A new progress bar stands below its minimum and shows no text; setting 0 makes it read 0%
    // from the start, within the default range of 0 to 100.
    progress_bar->setValue(0);
    wrapper_progresscontent->addWidget(progress_bar);

    verticalSpacer_2 = new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding);
    wrapper_progresscontent->addItem(verticalSpacer_2);

    wrapper_statuscancel = new QHBoxLayout();
    wrapper_statuscancel->setObjectName(QString::fromUtf8("wrapper_statuscancel"));
    label_currentfile = new QLabel(bottom_frame);
    label_currentfile->setObjectName(QString::fromUtf8("label_currentfile"));
    QFont status_font;
    status_font.setPointSize(8);
    status_font.setBold(false);
    status_font.setWeight(50);
    label_currentfile->setFont(status_font);
    label_currentfile->setStyleSheet(QString::fromUtf8("color: #b42b6f;"));
    label_currentfile->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    wrapper_statuscancel->addWidget(label_currentfile);

    // Takes the spare width of the row, so the status text stays on the left and Cancel on the
    // right.
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    wrapper_statuscancel->addItem(horizontalSpacer);

    btn_cancel = new QPushButton(bottom_frame);
    btn_cancel->setObjectName(QString::fromUtf8("btn_cancel"));
    btn_cancel->setMinimumSize(QSize(80, 28));
    btn_cancel->setStyleSheet(Ui_Tesvira::accent_button_style());
    wrapper_statuscancel->addWidget(btn_cancel);

    wrapper_progresscontent->addLayout(wrapper_statuscancel);
    verticalLayout_7->addLayout(wrapper_progresscontent);

    retranslateUi(TesviraProgressBar);

    // Connects slots of the dialog named on_<object name>_<signal>. It finds children by name, so
    // it has to follow their creation and naming.
    QMetaObject::connectSlotsByName(TesviraProgressBar);
}

// Needs the widgets from setupUi. Calling it again later puts "Preparing..." back over whatever
// status label_currentfile shows at that moment.
void Ui_TesviraProgressBar::retranslateUi(QDialog *TesviraProgressBar)
{
    TesviraProgressBar->setWindowTitle(QCoreApplication::translate("TesviraProgressBar", "Tesvira - Exporting...", nullptr));
    label_exporting->setText(QCoreApplication::translate("TesviraProgressBar", "Exporting...", nullptr));
    label_currentfile->setText(QCoreApplication::translate("TesviraProgressBar", "Preparing...", nullptr));
    btn_cancel->setText(QCoreApplication::translate("TesviraProgressBar", "Cancel", nullptr));
}
