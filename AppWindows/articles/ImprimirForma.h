#pragma once

#include "comun/tfimprimirbase.h"

#include <functional>

class QLabel;
namespace mt {
class Table;
}

// "Imprimir" of the labels: the label templates (".fr3" files of the folder "Formatos") laid
// out over the print table, on the chosen printer or in the preview. A template whose file is
// gone prints the built-in layout, and the dialog says so; so it does for labels whose bar code
// cannot be scanned at the printer's resolution.
class TfImprimirForma : public TfImprimirBase {
    Q_OBJECT
public:
    TfImprimirForma(AlmacenRegistro& registro, const QString& usuario, QWidget* parent = nullptr);
    ~TfImprimirForma() override;

    const mt::Table* Datos = nullptr; // the templates' "frxDBDataset"
    QString Carpeta;                  // the template folder, with its separator at the end

    // The program's machine-wide template folder, getProgramData() + "/Ostrevia/Formatos/".
    static QString CarpetaFormas();

    // The ".fr3" files of the folder in the order it lists them; the remembered name shows.
    void CargaFormas() override;
    // The chosen template's file in the desktop's default application.
    void bDisenoClick();

    // How "Diseño" opens a file; empty: the desktop's default application.
    std::function<bool(const QString&)> abreArchivo;

    QPushButton* bDiseno = nullptr; // "Diseño", for "SYSDBA" only
    QLabel* lbAviso = nullptr;      // the built-in layout in use, labels without a bar code

protected:
    std::optional<rpt::Documento> genera() override;

private:
    // The template file of a listed name, its extension in any case; empty when gone.
    QString archivoDe(const QString& nombre) const;
    // The line saying that the chosen name has no file and the built-in layout prints, or nothing.
    QString avisoAusente() const;
};
