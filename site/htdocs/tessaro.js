// Tessaro Online: the script of the page templates, plain JavaScript without a framework. The
// pages allow no script of their own (their Content-Security-Policy), so everything the
// templates do lives here. Every function works on the page's one form.
(function () {
  "use strict";

  function pageForm() {
    return document.forms[0];
  }

  // The delete link of an appointment in a customer's plan: posts the page (with its user,
  // password and the address number of the customer row) asking to delete the appointment of
  // that day and time.
  window.loeschen = function (datum, zeit) {
    var form = pageForm();
    form.elements.Loeschen.value = "ON";
    form.elements.Datum.value = datum;
    form.elements.Zeit.value = zeit;
    form.submit();
  };

  // The contract form's company and line boxes: the choice is stored and the form shown again,
  // so that the line box offers the lines of the chosen company.
  window.sparte_aktualisiern = function () {
    var form = pageForm();
    form.elements.Anfrage1.value = "Vertrag laden";
    form.submit();
  };

  // The plan writes its delete links as javascript:loeschen("dd.mm.yyyy","hh:mm") addresses,
  // which the page's policy does not let the browser run: the click is answered here instead.
  var deleteLink = /^javascript:loeschen\("([^"]*)","([^"]*)"\)$/;
  document.addEventListener("click", function (event) {
    var link = event.target.closest ? event.target.closest("a[href^='javascript:']") : null;
    if (!link) return;
    event.preventDefault();
    var call = deleteLink.exec(link.getAttribute("href"));
    if (call) window.loeschen(call[1], call[2]);
  });

  // A page restored from the browser's history must not delete or reload again with the next
  // button that is pressed.
  window.addEventListener("pageshow", function () {
    var form = pageForm();
    if (!form) return;
    ["Loeschen", "Datum", "Zeit", "Anfrage1"].forEach(function (name) {
      var field = form.elements[name];
      if (field && field.type === "hidden") field.value = "";
    });
  });
})();
