// The edit lock of a stored purchase outlives the article picker: while the editor waits hidden
// behind it, after an article was added through it and after it closed, a second user's editor on
// its own connection is refused with the lock text; leaving edit mode ends the lock, and that editor
// then edits.

#include "editor_compras_prueba.h"
#include "sesion_compras.h"

#include "purchasing/cmp_lista.h"

#include <QTableView>

using namespace compras_prueba;

namespace {

class BloqueoCompras : public EditorConSelector {
protected:
    // A second user's purchase editor on its own connection tries edit mode on the document; the
    // messages it got.
    QStringList otroEdita(const DocumentoCompra& d) {
        if (!segunda) {
            segunda = std::make_unique<compras::Sesion>(erp, usuario);
            ajustes::Guarda(*segunda->registro, ajustes::almacen, QString::number(AlmGeneral));
        }
        FilaCompra f;
        f.id = d.id;
        f.folio = FolioCorto(d.folio);
        f.letraTipo = d.tipo;
        f.letraEstatus = d.estatus.isEmpty() ? QChar(u'N') : d.estatus.at(0);
        QStringList r;
        {
            Tfcmp_detalle otro(nullptr, segunda->c, *segunda->registro);
            otro.PreparaFila(f);
            otro.show();
            prueba::asienta();
            mensajes.clear();
            otro.bModificar->click();
            r = textos();
            otroEditaba = otro.enEdicion() && otro.conBloqueo();
            if (otro.enEdicion()) otro.bModificar->click();
            otro.hide();
        }
        return r;
    }
    void SetUp() override {
        // the user is made before the program attaches the databases
        usuario = testenv::usuarioOrdinario(erp);
        EditorConSelector::SetUp();
    }
    void TearDown() override {
        segunda.reset();
        EditorConSelector::TearDown();
    }
    testenv::Usuario usuario;
    std::unique_ptr<compras::Sesion> segunda;
    bool otroEditaba = false;
};

TEST_F(BloqueoCompras, ElBloqueoSobreviveAlSelectorYTerminaAlSalirDeEdicion) {
    const DocumentoCompra d = guardada();
    const int extra = articulos(2).value(1);
    const QString clave = bd->filas(QStringLiteral("SELECT CLAVE_ARTICULO FROM CLAVES_ARTICULOS WHERE ARTICULO_ID = "
                                                   ":a AND ROL_CLAVE_ART_ID = 401"),
                                    {{"a", qint64(extra)}})
                              .value(0);
    ASSERT_FALSE(clave.isEmpty());
    const QStringList rechazo{Tfcmp_detalle::TextoBloqueo};
    QStringList conSelector, trasAgregar, trasCerrar, alSalir;
    bool editabaAlSalir = true;
    int lineasTrasSelector = 0;
    ASSERT_TRUE(abreFolio(d.folio, [&](Tfcmp_detalle* ed) {
        ed->bModificar->click();
        ASSERT_TRUE(ed->conBloqueo());
        Tfcat_articulos_lista* picker = alSelector(ed, ed->bArticulos);
        ASSERT_TRUE(picker);
        ASSERT_TRUE(ed->pickerAbierto());
        conSelector = otroEdita(d);
        // an article through the picker: the editor takes it, the picker stays open
        picker->SeleccionaBusqueda(articulos::Busqueda::Clave);
        picker->Busca->setText(clave);
        prueba::asienta();
        picker->Grid->setCurrentIndex(picker->Modelo->index(0, 1));
        picker->Agrega();
        prueba::asienta();
        trasAgregar = otroEdita(d);
        picker->close();
        prueba::asienta();
        ASSERT_TRUE(ed->isVisible());
        lineasTrasSelector = ed->lineasConArticulo();
        trasCerrar = otroEdita(d);
        EXPECT_TRUE(ed->conBloqueo());
        EXPECT_TRUE(ed->enEdicion());
        // the second press leaves edit mode, nothing saved: the lock ends
        ed->bModificar->click();
        ASSERT_FALSE(ed->enEdicion());
        alSalir = otroEdita(d);
        editabaAlSalir = otroEditaba;
    }));
    EXPECT_EQ(conSelector, rechazo);
    EXPECT_EQ(trasAgregar, rechazo);
    EXPECT_EQ(trasCerrar, rechazo);
    EXPECT_EQ(lineasTrasSelector, 2);
    EXPECT_TRUE(alSalir.isEmpty()) << alSalir.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(editabaAlSalir);
    EXPECT_EQ(lineasGuardadas(d.id), 1);
}

} // namespace
