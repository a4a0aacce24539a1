// Keys of the purchase editor's grid: quick capture (Alt+F5) with typed keys, and the line note
// (Ctrl+N) kept within what the note's column holds, so the save stores it.

#include "editor_compras_prueba.h"

#include "base/entorno.h"
#include "purchasing/inv_trasp_nota.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

using namespace compras_prueba;

namespace {

class CapturaCompras : public EditorConSelector {
protected:
    static void teclea(Tfcmp_detalle* ed, int row, const QString& clave) {
        ed->Modelo->setData(ed->Modelo->indexOfRow(row, Tfcmp_detalle::cClave), clave, Qt::EditRole);
        prueba::asienta();
    }
    static void altF5(Tfcmp_detalle* ed) {
        ed->Grid->setFocus();
        prueba::tecla(ed->Grid, Qt::Key_F5, QString(), Qt::AltModifier);
        prueba::asienta();
    }
    // Where the grid's cursor is: row and column.
    static QPair<int, int> cursor(Tfcmp_detalle* ed) {
        const QModelIndex i = ed->Grid->currentIndex();
        return {ed->Modelo->tableRow(i), i.column()};
    }
    QString clave(int articulo) {
        return bd->valor(QStringLiteral("SELECT CLAVE_ARTICULO FROM CLAVES_ARTICULOS WHERE ARTICULO_ID = :id AND "
                                        "ROL_CLAVE_ART_ID = 401"),
                         {{"id", qint64(articulo)}});
    }
    // Ctrl+N on the current line; `accion` works the note dialog once it shows.
    static bool notaConCtrlN(Tfcmp_detalle* ed, const std::function<void(Tfinv_trasp_nota*)>& accion) {
        bool visto = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<Tfinv_trasp_nota*>(QApplication::activeModalWidget());
            if (!d) return;
            visto = true;
            accion(d);
            if (d->isVisible()) d->reject();
        });
        ed->Grid->setFocus();
        prueba::tecla(ed->Grid, Qt::Key_N, QString(), Qt::ControlModifier);
        prueba::asienta();
        return visto;
    }
};

TEST_F(CapturaCompras, CapturaRapidaConAltF5) {
    const QList<int> a = articulos(2);
    // tracked by serial number with the inventory integration off: no serial dialog interrupts the capture
    bd->exec(QStringLiteral("UPDATE ARTICULOS SET SEGUIMIENTO = 'S' WHERE ARTICULO_ID = :id"), {{"id", qint64(a[1])}});
    bd->exec(QStringLiteral("UPDATE REGISTRY SET VALOR = 'N' WHERE NOMBRE = 'INTEG_IN_CM'"));
    const QString c0 = clave(a[0]), c1 = clave(a[1]);
    ASSERT_TRUE(abreNuevo([&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvBajio), true));
        altF5(ed);
        EXPECT_TRUE(ed->aCapRap->isChecked());
        EXPECT_TRUE(ed->CapRap);
        // each key: a line of one, and the cursor on a new line's key
        teclea(ed, 0, c0);
        EXPECT_EQ(cursor(ed), qMakePair(1, int(Tfcmp_detalle::cClave)));
        teclea(ed, 1, c1);
        EXPECT_EQ(cursor(ed), qMakePair(2, int(Tfcmp_detalle::cClave)));
        // a tracked article again: one more on its line, and the cursor stays on an empty key
        teclea(ed, 2, c1);
        EXPECT_EQ(ed->mDetalle->integer(1, Tfcmp_detalle::fID), a[1]);
        EXPECT_EQ(ed->mDetalle->decimal(1, Tfcmp_detalle::fCantidad).toDouble(), 2.0);
        EXPECT_EQ(ed->mDetalle->integer(cursor(ed).first, Tfcmp_detalle::fID), 0);
        EXPECT_EQ(cursor(ed).second, int(Tfcmp_detalle::cClave));
        // an untracked one again: a line of its own
        teclea(ed, cursor(ed).first, c0);
        int conArticulo = 0;
        for (int r = 0; r < ed->mDetalle->rowCount(); ++r)
            if (ed->mDetalle->integer(r, Tfcmp_detalle::fID) > 0) ++conArticulo;
        EXPECT_EQ(conArticulo, 3);
        EXPECT_EQ(ed->lbUnidades->text(), QStringLiteral("Unidades: 4"));

        // off again: the typed key leaves the cursor on the line's quantity
        altF5(ed);
        EXPECT_FALSE(ed->aCapRap->isChecked());
        EXPECT_FALSE(ed->CapRap);
        const int vacia = cursor(ed).first;
        ASSERT_EQ(ed->mDetalle->integer(vacia, Tfcmp_detalle::fID), 0);
        const int filas = ed->mDetalle->rowCount();
        teclea(ed, vacia, c0);
        EXPECT_EQ(cursor(ed), qMakePair(vacia, int(Tfcmp_detalle::cCantidad)));
        EXPECT_EQ(ed->mDetalle->rowCount(), filas);
    }));
}

// The note's column holds fewer characters than the dialog's own limit: the note is kept to the
// column, and the save stores it.
TEST_F(CapturaCompras, NotaConCtrlNSeGuarda) {
    ObjetosBase ex(main->c);
    const int largo = ex.LargoCampo(QStringLiteral("DOCTOS_CM_DET"), QStringLiteral("NOTAS"));
    ASSERT_GT(largo, 0);
    ASSERT_LT(largo, Tfinv_trasp_nota::LargoNota);
    const QString larga = QString(Tfinv_trasp_nota::LargoNota, QLatin1Char('x'));
    const int art = articulos(1).value(0);
    QString folio;
    bool visto = false;
    QString enLinea;
    ASSERT_TRUE(abreNuevo([&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvBajio), true));
        ed->vFactura->setText(QStringLiteral("N-55"));
        teclea(ed, 0, clave(art));
        ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(0, Tfcmp_detalle::cClave));
        ed->Modificado = false;
        visto = notaConCtrlN(ed, [&](Tfinv_trasp_nota* d) {
            EXPECT_EQ(d->txtArticulo->text(), ed->mDetalle->text(0, Tfcmp_detalle::fArticulo));
            EXPECT_TRUE(d->bSave->isEnabled());
            d->vNota->setPlainText(larga);
            d->bSave->click();
        });
        enLinea = ed->mDetalle->text(0, Tfcmp_detalle::fNota);
        EXPECT_TRUE(ed->Modificado);
        mensajes.clear();
        ed->GuardarCerrar();
        EXPECT_FALSE(ed->isVisible()) << textos().join(QStringLiteral(" | ")).toStdString();
        folio = ed->vFolio->text();
    }));
    EXPECT_TRUE(visto);
    EXPECT_EQ(enLinea, larga.left(largo));
    ASSERT_FALSE(folio.isEmpty());
    EXPECT_EQ(bd->valor(QStringLiteral("SELECT L.NOTAS FROM DOCTOS_CM D JOIN DOCTOS_CM_DET L ON L.DOCTO_CM_ID = "
                                       "D.DOCTO_CM_ID WHERE D.FOLIO = :f AND D.TIPO_DOCTO = 'C'"),
                        {{"f", FolioCompleto(folio, 9)}}),
              larga.left(largo));
}

// In view mode Ctrl+N shows the stored note read-only; the line stays as it was.
TEST_F(CapturaCompras, NotaConCtrlNEnConsulta) {
    const DocumentoCompra d = guardada();
    bd->exec(QStringLiteral("UPDATE DOCTOS_CM_DET SET NOTAS = 'Caja dañada' WHERE DOCTO_CM_ID = :id"),
             {{"id", qint64(d.id)}});
    bool visto = false;
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        ed->Grid->setCurrentIndex(ed->Modelo->indexOfRow(0, Tfcmp_detalle::cClave));
        visto = notaConCtrlN(ed, [](Tfinv_trasp_nota* n) {
            EXPECT_EQ(n->vNota->toPlainText(), QStringLiteral("Caja dañada"));
            EXPECT_TRUE(n->vNota->isReadOnly());
            EXPECT_FALSE(n->bSave->isEnabled());
        });
        EXPECT_FALSE(ed->Modificado);
        EXPECT_EQ(ed->mDetalle->text(0, Tfcmp_detalle::fNota), QStringLiteral("Caja dañada"));
    }));
    EXPECT_TRUE(visto);
}

// The declared lengths the dialog is given, and the dialog's own limit when none is known.
TEST_F(CapturaCompras, LargoDeColumnaYLimiteDeLaNota) {
    ObjetosBase ex(main->c);
    struct Caso {
        const char* tabla;
        const char* campo;
        int largo;
    };
    const Caso casos[] = {
        {"DOCTOS_CM_DET", "NOTAS", 200},
        {"DOCTOS_CM", "FOLIO", 9},
        {"DOCTOS_CM_DET", "NO_EXISTE", 0},
        {"DOCTOS_CM_DET", "DOCTO_CM_ID", 0}, // not text
    };
    for (const Caso& c : casos)
        EXPECT_EQ(ex.LargoCampo(QString::fromLatin1(c.tabla), QString::fromLatin1(c.campo)), c.largo)
            << c.tabla << '.' << c.campo;

    const QString larga = QString(300, QLatin1Char('y'));
    for (const auto& [largo, esperado] : {std::pair{200, 200}, std::pair{0, 250}, std::pair{-1, 250}}) {
        Tfinv_trasp_nota n(QStringLiteral("Pinza"), larga, true, nullptr, largo);
        EXPECT_EQ(n.Nota().size(), esperado) << largo;
    }
}

} // namespace
