// A workbook claiming a row beyond the format's last, imported into a new purchase through the
// editor's "Excel" button, its file dialog and its column dialog: refused as a damaged workbook at
// once, the editor and its lines kept. A watch stops the run should the import hang.

#include "editor_compras_prueba.h"

#include "purchasing/ImpExcelOrdenes.h"
#include "support/libro_hostil.h"
#include "support/testenv.h"
#include "support/vigilante.h"

#include <QFileDialog>
#include <QPushButton>

using namespace compras_prueba;

namespace {

class ExcelHostil : public EditorConSelector {};

TEST_F(ExcelHostil, UnLibroConFilasFueraDeLaHojaSeRechaza) {
    testenv::TempDir dir;
    const QString archivo = dir.file("hostil.xlsx");
    ASSERT_TRUE(prueba::escribeLibroHostil(archivo));
    ASSERT_TRUE(abreNuevo([&](Tfcmp_detalle* ed) {
        ASSERT_TRUE(ed->BuscaProveedor(QString::number(ProvTornillos), true));
        alAbrir<QFileDialog>([&](QFileDialog* d) {
            if (!aceptaArchivo(d, archivo)) return;
            alAbrir<TfImpExcelOrdenes>([](TfImpExcelOrdenes* c) { c->bNext->click(); });
        });
        mensajes.clear();
        {
            prueba::Vigilante vigia(std::chrono::seconds(60), "The purchase editor's Excel import");
            ed->dxBarButton8Click();
        }
        ASSERT_EQ(mensajes.size(), 1);
        EXPECT_TRUE(mensajes[0].texto.startsWith(QStringLiteral("No fue posible abrir el archivo: ")))
            << mensajes[0].texto.toStdString();
        EXPECT_TRUE(mensajes[0].texto.contains(QStringLiteral("La fila 2147483647 está fuera de la hoja")))
            << mensajes[0].texto.toStdString();
        EXPECT_EQ(mensajes[0].titulo, QStringLiteral("Error"));
        EXPECT_TRUE(ed->isVisible());
        EXPECT_EQ(ed->mDetalle->integer(0, Tfcmp_detalle::fID), 0); // no line came in
    }));
}

} // namespace
