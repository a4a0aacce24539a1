// A workbook claiming a row beyond the format's last, imported into the label list through
// "Importar" and its column dialog: refused as a damaged workbook at once, the list unchanged. A
// watch stops the run should the import hang.

#include "cenefa_prueba.h"

#include "articles/ImpExcel.h"
#include "support/libro_hostil.h"
#include "support/vigilante.h"

#include <QLineEdit>
#include <QSpinBox>

namespace {

class CenefaLibroHostil : public prueba_cenefa::Ventana {};

TEST_F(CenefaLibroHostil, UnLibroConFilasFueraDeLaHojaSeRechaza) {
    Tfcol_Cenefa* w = abre(0x3F);
    ASSERT_NE(w, nullptr);
    const QString archivo = datos.file(QStringLiteral("hostil.xlsx"));
    ASSERT_TRUE(prueba::escribeLibroHostil(archivo));
    w->pideArchivo = [&](const QString&, const QString&) { return archivo; };
    bool dialogo = false;
    alAbrir<TfImpExcel>([&](TfImpExcel* d) {
        dialogo = true;
        d->eClave->setText(QStringLiteral("A"));
        d->eNombre->setText(QStringLiteral("B"));
        d->eUnidades->setText(QStringLiteral("C"));
        d->sRenglon->setValue(1);
        d->AceptarClick();
    });
    mensajes.clear();
    {
        prueba::Vigilante vigia(std::chrono::seconds(60), "The label list's Excel import");
        w->ImportarClick();
        prueba::asienta();
    }
    EXPECT_TRUE(dialogo);
    ASSERT_EQ(mensajes.size(), 1);
    EXPECT_TRUE(mensajes[0].startsWith(QStringLiteral("No fue posible abrir el archivo: "))) << mensajes[0].toStdString();
    EXPECT_TRUE(mensajes[0].contains(QStringLiteral("La fila 2147483647 está fuera de la hoja"))) << mensajes[0].toStdString();
    EXPECT_EQ(mostrados[0].titulo, QStringLiteral("Error"));
    EXPECT_EQ(w->core().mArt.rowCount(), 0);
}

} // namespace
