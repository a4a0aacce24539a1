/*
 * Shows a modal box with the article read-only and its note in a memo, and hands back the edited
 * note. Edita builds the dialog, runs it and copies the text out only after acceptance; bSaveClick
 * stands between the button and accept(), so an empty memo keeps the dialog open.
 */
#include "inv_trasp_nota.h"

#include "comun/mensajes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

// A largo of 0 or -1 falls back to LargoNota, so m_largo is positive and Nota() has a usable
// limit.
Tfinv_trasp_nota::Tfinv_trasp_nota(const QString& articulo, const QString& nota, bool editando, QWidget* parent,
                                   int largo)
    : QDialog(parent), m_largo(largo > 0 ? largo : LargoNota) {
    setWindowTitle(QStringLiteral("Notas adicionales del artículo"));
    setObjectName(QStringLiteral("finv_trasp_nota"));
    auto* g = new QGridLayout(this);
    auto* lArt = new QLabel(QStringLiteral("&Artículo:"), this);
    txtArticulo = new QLineEdit(articulo, this);
    txtArticulo->setReadOnly(true);
    lArt->setBuddy(txtArticulo);
    auto* lNota = new QLabel(QStringLiteral("&Notas:"), this);
    vNota = new QPlainTextEdit(nota, this);
    vNota->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    vNota->setReadOnly(!editando);
    // Tab moves to the buttons; a plain text edit would otherwise put a tab character in the note.
    vNota->setTabChangesFocus(true);
    lNota->setBuddy(vNota);
    bSave = new QPushButton(QStringLiteral("&Aceptar"), this);
    bSave->setEnabled(editando);
    // Inside a QDialog push buttons are auto-default, and Enter could then press one of them
    // without a click.
    bSave->setAutoDefault(false);
    bCancel = new QPushButton(QStringLiteral("&Cancelar"), this);
    bCancel->setAutoDefault(false);
    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    botones->addWidget(bSave);
    botones->addWidget(bCancel);
    g->addWidget(lArt, 0, 0);
    g->addWidget(txtArticulo, 0, 1);
    g->addWidget(lNota, 1, 0, Qt::AlignTop);
    g->addWidget(vNota, 1, 1);
    g->addLayout(botones, 2, 0, 1, 2);
    resize(460, 260);
    connect(bSave, &QPushButton::clicked, this, &Tfinv_trasp_nota::bSaveClick);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void Tfinv_trasp_nota::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    vNota->setFocus();
}

// The memo sets no limit while typing; the cut comes here, so with largo 250 a text of 260
// characters loses its last 10.
QString Tfinv_trasp_nota::Nota() const { return vNota->toPlainText().left(m_largo); }

void Tfinv_trasp_nota::bSaveClick() {
    if (vNota->toPlainText().isEmpty()) {
        MsgBox(QStringLiteral("Es necesario capturar el número de serio o lote"), TituloAviso, mb::IconInformation);
        vNota->setFocus();
        return;
    }
    accept();
}

// On cancel nota keeps the caller's text untouched.
bool Tfinv_trasp_nota::Edita(QWidget* parent, const QString& articulo, QString& nota, bool editando, int largo) {
    Tfinv_trasp_nota d(articulo, nota, editando, parent, largo);
    if (d.exec() != QDialog::Accepted) return false;
    nota = d.Nota();
    return true;
}
