#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "Notas adicionales del artículo": a purchase line's note. The note is editable and "&Aceptar"
// enabled only while the document is edited; an empty note is not accepted.
class Tfinv_trasp_nota : public QDialog {
    Q_OBJECT
public:
    static constexpr int LargoNota = 250;

    // largo: what the note's column holds; LargoNota when not positive.
    Tfinv_trasp_nota(const QString& articulo, const QString& nota, bool editando, QWidget* parent = nullptr,
                     int largo = LargoNota);

    // The memo's text, at most largo characters.
    QString Nota() const;

    // Shows the dialog modally; on "&Aceptar" puts the memo's text in nota and answers true.
    static bool Edita(QWidget* parent, const QString& articulo, QString& nota, bool editando,
                      int largo = LargoNota);

    QLineEdit* txtArticulo = nullptr;
    QPlainTextEdit* vNota = nullptr;
    QPushButton* bSave = nullptr;   // "&Aceptar"
    QPushButton* bCancel = nullptr; // "&Cancelar"

protected:
    void showEvent(QShowEvent* e) override;

private:
    void bSaveClick();

    int m_largo;
};
