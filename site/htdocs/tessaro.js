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

  // The contract form's inputs are written without a maxlength of their own: the page names the
  // size of each text field ("Objekt=80 Scheinnr=20 ..."), and the inputs of those names take it,
  // so that browsers stop typing there as in the other forms.
  function applyFieldLengths() {
    var holder = document.querySelector("[data-maxlength]");
    var form = pageForm();
    if (!holder || !form) return;
    holder.getAttribute("data-maxlength").split(" ").forEach(function (pair) {
      var cut = pair.lastIndexOf("=");
      var input = form.elements[pair.slice(0, cut)];
      if (input && input.tagName === "INPUT") input.maxLength = Number(pair.slice(cut + 1));
    });
  }
  applyFieldLengths();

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

  // The quick search above a list of addresses: narrows the shown rows as one types, by every
  // word typed (in any order, without regard to case or accents) against the row's text and its
  // address number. The list itself stays as the program sent it; without script the box stays
  // hidden and the name filter of the form does the narrowing.
  function searchable(text) {
    return text.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
  }
  function quickFilter(box) {
    var list = document.querySelector("div[data-list='" + box.getAttribute("data-quick-filter") + "'] table");
    var count = document.getElementById(box.id + "Treffer");
    if (!list) return;
    var rows = Array.prototype.slice.call(list.rows, 1).map(function (row) {
      var numbers = Array.prototype.map.call(row.querySelectorAll("input"), function (input) {
        return input.value;
      });
      return { row: row, text: searchable(row.textContent + " " + numbers.join(" ")) };
    });
    var pending = false;
    function apply() {
      pending = false;
      var words = searchable(box.value).split(/\s+/).filter(Boolean);
      var shown = 0;
      rows.forEach(function (entry) {
        var match = words.every(function (word) {
          return entry.text.indexOf(word) !== -1;
        });
        entry.row.hidden = !match;
        if (match) shown += 1;
      });
      if (count) count.textContent = words.length ? shown + " von " + rows.length : "";
    }
    box.addEventListener("input", function () {
      if (!pending) {
        pending = true;
        window.requestAnimationFrame(apply);
      }
    });
    // Enter in the quick search does not send the form (the list is narrowed already).
    box.addEventListener("keydown", function (event) {
      if (event.key === "Enter") event.preventDefault();
    });
    var hiddenBox = box.closest("[hidden]");
    if (hiddenBox) hiddenBox.removeAttribute("hidden");
    if (box.value) apply();  // a value the browser kept from before
  }
  document.addEventListener("DOMContentLoaded", function () {
    Array.prototype.forEach.call(document.querySelectorAll("input[data-quick-filter]"), quickFilter);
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
