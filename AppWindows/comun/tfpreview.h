#pragma once

#include <QAbstractScrollArea>
#include <QDialog>
#include <QList>
#include <QPrinter>
#include <QString>
#include <QStringList>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPrinter;
class QStatusBar;
class QToolBar;
class QToolButton;
namespace rpt {
class Documento;
}

// Shows the pages of a report run one at a time, at a zoom: the whole page, the page's width,
// or a percentage of its real size on the screen.
class VisorReporte : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class Ajuste { PaginaCompleta, AnchoPagina, Porcentaje };
    static constexpr int ZoomMinimo = 10;
    static constexpr int ZoomMaximo = 999;

    explicit VisorReporte(QWidget* parent = nullptr);

    void setDocumento(const rpt::Documento* doc);
    const rpt::Documento* documento() const { return m_doc; }

    int pagina() const { return m_pagina; } // 1-based; 0 without pages
    int paginas() const;
    void irA(int pagina); // kept within the document

    Ajuste ajuste() const { return m_ajuste; }
    void setAjuste(Ajuste a);
    // A percentage of the real size, kept within ZoomMinimo..ZoomMaximo.
    void setPorcentaje(int porcentaje);
    // The zoom in use, also for the two fitting settings.
    int porcentaje() const;

    // Pixels of the viewport per thousandth of a millimetre.
    double escala() const;
    QSize tamanoPagina() const; // the page at the current zoom, in pixels
    QSizeF papelPagina() const; // the current page's paper, in thousandths of a millimetre

Q_SIGNALS:
    void paginaCambiada();
    void zoomCambiado();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    double escalaPorcentaje(double porcentaje) const;
    void actualizaBarras();

    const rpt::Documento* m_doc = nullptr;
    int m_pagina = 0;
    Ajuste m_ajuste = Ajuste::PaginaCompleta;
    int m_porcentaje = 100;
};

// "Vista previa": the pages of a report with zoom and page controls; "Imprimir" prints them
// on the given printer, without a print dialog, and closes the window with OK.
class TfPreview : public QDialog {
    Q_OBJECT
public:
    // `documento` names the print job. The document and the printer must outlive the window.
    // `omitidos`: what the template does not print as designed, named in a notice bar over the pages.
    TfPreview(const rpt::Documento& doc, QPrinter& impresora, const QString& documento,
              QWidget* parent = nullptr, const QStringList& omitidos = {});

    VisorReporte* Visor = nullptr;
    QToolBar* Barra = nullptr;
    QToolButton* bImprimir = nullptr;
    QToolButton* bPaginaCompleta = nullptr; // "Whole Page"
    QToolButton* bAnchoPagina = nullptr;    // "Page Width"
    QToolButton* bCien = nullptr;           // "100 %"
    QToolButton* bPrimera = nullptr;        // "First Page"
    QToolButton* bAnterior = nullptr;       // "Prior Page"
    QToolButton* bSiguiente = nullptr;      // "Next Page"
    QToolButton* bUltima = nullptr;         // "Last Page"
    QLineEdit* vZoom = nullptr;
    QLineEdit* vPagina = nullptr;
    QToolButton* bCancelar = nullptr;
    QStatusBar* Estado = nullptr;
    QButtonGroup* GrupoZoom = nullptr;
    QLabel* AvisoOmitidos = nullptr; // the notice bar; hidden when nothing is left out
    // The queue's two-sided modes as the print dialog already knows them; unset: asked of the
    // queue when printing.
    std::optional<QList<QPrinter::DuplexMode>> ModosDuplex;

    // Prints every page; true when the job went through (the window then closes with OK).
    // A failure is shown under "Error" and the window stays open.
    bool Imprime();
    // While printing: cancels the job at the next page.
    void Cancela();
    bool ocupado() const { return m_ocupado; }

    // The zoom box's Enter: the typed percentage (100 when it is not a number).
    void vZoomEnter();
    // The page box's Enter: that page.
    void vPaginaEnter();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void zoomBoton(int id);
    void muestraPagina();
    void setOcupado(bool ocupado);
    void ponEstado(const QString& texto);

    const rpt::Documento& m_doc;
    QPrinter& m_impresora;
    QString m_documento;
    bool m_activada = false;
    bool m_ocupado = false;
    bool m_cancelado = false;
};
