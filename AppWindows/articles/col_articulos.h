#pragma once

#include "base/accesos.h"
#include "comun/tmform.h"

class AlmacenRegistro;
class Conexiones;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// Makes module 128 open the collector article file; the program calls it once at start.
void registraColectora();

// "Archivo de artículos" (module 128): writes the collectors' article file and starts the
// collector utility that sends it. Options: 2 "Generar el archivo", 3 "Subir a la colectora".
class Tfcol_articulos : public TMForm {
    Q_OBJECT
public:
    static constexpr int Modulo = modulo::SubirColectora;

    Tfcol_articulos(Conexiones& c, AlmacenRegistro& registro, QWidget* parent = nullptr);

    void bGenerarClick();
    // "HT-630" or "PT-630".
    void Sube(const QString& modelo);

    QPlainTextEdit* mLog = nullptr;
    QPushButton* bGenerar = nullptr;
    QToolButton* bSubir = nullptr;
    QAction* aHT = nullptr;
    QAction* aPT = nullptr;

    // The collector utility; tests put their own in its place.
    QString rutaUtilidad;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void construye();
    void anota(const QString& linea);

    Conexiones& m_c;
    AlmacenRegistro& m_registro;
    bool m_generando = false;
    bool m_cerrarAlTerminar = false;
};
