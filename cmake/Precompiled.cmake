# Qt's headers, parsed once per build for the libraries that use Qt rather
# than once per source: kmgdi makes the precompiled header, kmimage and the
# window reuse it (the three share their compile flags). The test suite's
# own precompiled headers (GoogleTest, and Qt for the widget tests) are made
# in tests/support.
if(KMV210_PCH AND KMV210_WITH_QT)
  target_precompile_headers(kmgdi PRIVATE <QApplication> <QWidget> <QDialog> <QImage> <QPainter> <QPushButton>
    <QComboBox> <QLineEdit> <QProgressBar> <QLabel> <QThread>)
  foreach(target kmimage kmapp)
    target_precompile_headers(${target} REUSE_FROM kmgdi)
  endforeach()
endif()
