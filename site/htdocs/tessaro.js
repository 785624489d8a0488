// Tessaro Online: the script of the page templates, plain JavaScript without a framework. The
// pages allow no script of their own (their Content-Security-Policy), so everything the
// templates do lives here. It is loaded in the page's head, before the body: what reacts to the
// user listens on the document (the quick search works while a long list is still arriving);
// what changes the page waits for the whole page (ready()). The tables the program writes stay
// as they came; what is added here (links, day headings, names) is added beside them.
(function () {
  "use strict";

  // The style sheet shows what needs this script (the quick search, the date pickers) only then.
  document.documentElement.classList.add("js");

  function pageForm() {
    return document.forms[0];
  }
  function ready(run) {
    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", run);
    else run();
  }
  function each(selector, run, scope) {
    Array.prototype.forEach.call((scope || document).querySelectorAll(selector), run);
  }
  function element(tag, attributes, text) {
    var made = document.createElement(tag);
    Object.keys(attributes || {}).forEach(function (name) {
      made.setAttribute(name, attributes[name]);
    });
    if (text) made.textContent = text;
    return made;
  }
  var two = function (n) { return (n < 10 ? "0" : "") + n; };
  function germanDate(day) {
    return two(day.getDate()) + "." + two(day.getMonth() + 1) + "." + day.getFullYear();
  }
  // "16.12.2026", "16.12.26", "1.2.2027" as a date; null for anything else.
  function parseGermanDate(text) {
    var m = /^\s*(\d{1,2})\.(\d{1,2})\.(\d{2}|\d{4})\s*$/.exec(text || "");
    if (!m) return null;
    var year = Number(m[3]) + (m[3].length === 2 ? 2000 : 0);
    var day = new Date(year, Number(m[2]) - 1, Number(m[1]));
    return day.getDate() === Number(m[1]) ? day : null;
  }
  // "10:00:00", "9:30" as "10:00", "09:30".
  function shortTime(text) {
    var m = /^\s*(\d{1,2}):(\d{2})/.exec(text || "");
    return m ? two(Number(m[1])) + ":" + m[2] : text;
  }

  // The delete link of an appointment in a customer's plan: asks first, then posts the page
  // (with its user, password and the address number of the customer row) asking to delete the
  // appointment of that day and time.
  window.loeschen = function (datum, zeit) {
    if (!window.confirm("Termin am " + datum + " um " + shortTime(zeit) + " Uhr löschen?")) return;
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
  ready(applyFieldLengths);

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

  // ---- Long lists of addresses: shown a window at a time, the quick search, call and map links --
  // A list of thousands of rows would keep a phone busy for many seconds, building and laying out
  // every card. The list pages therefore carry their list inside <noscript>: where this script
  // runs, the browser keeps it as plain text (no elements to build), and the script shows the
  // first rows of that very HTML, and more whenever the end of the shown rows comes near the
  // screen or the button under the list is pressed. Without script the browser shows the whole
  // table as the program wrote it, and the name filter of the form narrows it. The quick search
  // narrows the rows as one types, by every word typed (in any order, without regard to case or
  // accents) against the row's text and its address number, and shows the first matches.
  var kFirstRows = 40;
  var kMoreRows = 100;
  var kRowBreak = "\u0001";
  // Lower case without accents ("Müller" as "muller"); only the few letters beyond ASCII are
  // decomposed, each once (decomposing a whole list costs a phone a fifth of a second).
  var folded = {};
  function foldLetter(letter) {
    if (!(letter in folded)) folded[letter] = letter.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
    return folded[letter];
  }
  function searchable(text) {
    return text.toLowerCase().replace(/[^\x00-\x7f]/g, foldLetter);
  }
  var kEntities = { amp: "&", lt: "<", gt: ">", quot: "\"", apos: "'", nbsp: " " };
  // The text of HTML as the page shows it, roughly: tags as blanks, character references decoded.
  function htmlText(html) {
    return html.replace(/<[^>]*>/g, " ").replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, function (all, name) {
      if (name[0] !== "#") return kEntities[name.toLowerCase()] || all;
      var code = name[1] === "x" || name[1] === "X" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code < 0x110000 ? String.fromCodePoint(code) : all;
    });
  }

  // The numbers of "Tel:" and "Mobil:" become tel: links, the address a link to the map service
  // (the page names it in data-karte); done for the rows as they are shown.
  var kCountries = { D: "Deutschland", A: "Österreich", CH: "Schweiz" };
  function linkPhones(cell) {
    Array.prototype.slice.call(cell.childNodes).forEach(function (node) {
      if (node.nodeType !== Node.TEXT_NODE) return;
      var m = /^(\s*(?:Tel|Mobil):\s+)(.*\S)(\s*)$/.exec(node.nodeValue);
      if (!m) return;
      var dial = m[2].replace(/[^0-9+]/g, "");
      if (!dial) return;
      cell.insertBefore(document.createTextNode(m[1]), node);
      cell.insertBefore(element("a", { href: "tel:" + dial, class: "tel" }, m[2]), node);
      if (m[3]) cell.insertBefore(document.createTextNode(m[3]), node);
      cell.removeChild(node);
    });
  }
  // The lines of an address cell ("Hauptstr. 5", "", "D-70173 Stuttgart") as the map service's
  // query "Hauptstr. 5, 70173 Stuttgart, Deutschland"; empty when there is no street and no town.
  function mapQuery(lines) {
    var parts = lines.map(function (line) { return line.trim(); }).filter(Boolean);
    var place = /^([^-]*)-(.*)$/.exec(parts.pop() || "");
    if (!place) return "";
    var town = place[2].trim();
    if (!town && !parts.length) return "";
    if (town) parts.push(town);
    var country = place[1].trim();
    if (country) parts.push(kCountries[country.toUpperCase()] || country);
    return parts.join(", ");
  }
  function mapLink(service, query, content) {
    var link = element("a", { href: service + encodeURIComponent(query), class: "karte", target: "_blank", rel: "noopener" });
    content.forEach(function (node) { link.appendChild(node); });
    return link;
  }
  function linkAddress(cell, service) {
    var lines = [""];
    Array.prototype.forEach.call(cell.childNodes, function (node) {
      if (node.nodeName === "BR") lines.push("");
      else lines[lines.length - 1] += node.textContent;
    });
    var query = mapQuery(lines);
    if (!query) return;
    var link = mapLink(service, query, Array.prototype.slice.call(cell.childNodes));
    link.title = "Auf der Karte zeigen";
    cell.appendChild(link);
  }
  function linkRow(row, service) {
    if (row.cells.length < 5 || row.querySelector("a.tel, a.karte")) return;
    linkPhones(row.cells[4]);
    if (service) linkAddress(row.cells[3], service);
  }

  // One list: the HTML of its rows (as the program wrote them), their texts for the quick search
  // (made once, all at once, when first needed), which rows match, and how many the window shows.
  function AddressList(box, source) {
    // The values are escaped: "<tr>" begins a row and nothing else. Each row is kept without it.
    var pieces = source.textContent.replace(/<\/table>\s*$/, "").split("<tr>");
    this.box = box;
    this.service = box.getAttribute("data-karte") || "";
    this.rowsHtml = pieces.slice(2);
    this.header = pieces.length > 1 ? "<tr>" + pieces[1] : "";
    this.words = [];
    this.limit = kFirstRows;
    this.texts = [];
    this.shown = [];     // indices of the rows in the table, in order
    this.matches = 0;
    var holder = document.createElement("template");
    holder.innerHTML = pieces[0] + this.header + "</table>";
    this.table = holder.content.firstElementChild;
    this.body = this.table.tBodies[0];
    box.appendChild(this.table);
    this.more = element("button", { type: "button", class: "more" });
    box.parentNode.insertBefore(this.more, box.nextSibling);
    var list = this;
    this.more.addEventListener("click", function () { list.showMore(); });
    if (window.IntersectionObserver) {
      new IntersectionObserver(function (entries) {
        if (entries[0].isIntersecting) list.showMore();
      }, { rootMargin: "0px 0px 800px 0px" }).observe(this.more);
    }
  }
  // The texts of up to `count` more rows; true once every row has its text. Done a slice at a
  // time after the page is there, so that the phone stays responsive, and at once (the rest) when
  // the quick search needs them sooner.
  AddressList.prototype.readTexts = function (count) {
    var from = this.texts.length;
    var rows = this.rowsHtml.slice(from, Math.min(this.rowsHtml.length, from + (count || Infinity)));
    var texts = searchable(htmlText(rows.join(kRowBreak))).split(kRowBreak);
    if (texts.length !== rows.length) texts = rows.map(function (row) { return searchable(htmlText(row)); });
    for (var i = 0; i < rows.length; ++i) {
      var number = /value="([^"]*)"/.exec(rows[i]);
      this.texts.push(texts[i] + " " + (number ? number[1] : ""));
    }
    return this.texts.length === this.rowsHtml.length;
  };
  // One reader at a time; `done` (if given) runs once every text is there.
  AddressList.prototype.readTextsMeanwhile = function (done) {
    var list = this;
    if (done) this.whenRead = done;
    if (this.reading) return;
    this.reading = true;
    var step = function () {
      if (!list.readTexts(1000)) return void window.setTimeout(step, 0);
      list.reading = false;
      if (list.whenRead) list.whenRead();
      list.whenRead = null;
    };
    window.setTimeout(step, 0);
  };
  // The number of all matches, once every text is read; the count under the list and beside the
  // quick search follow.
  AddressList.prototype.recount = function () {
    var matches = 0;
    for (var i = 0; i < this.rowsHtml.length; ++i) if (this.matching(i)) matches += 1;
    this.matches = matches;
    this.complete = true;
    this.updateMore();
  };
  AddressList.prototype.matching = function (i) {
    var words = this.words;
    if (!words.length) return true;
    var text = this.texts[i];
    for (var w = 0; w < words.length; ++w) if (text.indexOf(words[w]) === -1) return false;
    return true;
  };
  // The first `limit` matching rows in the table (again, after the quick search changed). While
  // the texts are still being read, the rows read so far are searched when they hold enough
  // matches for the window (the count of all matches follows once every text is read).
  AddressList.prototype.render = function () {
    var rows = this.rowsHtml.length;
    if (this.words.length) {
      var found = 0;
      for (var j = 0; j < this.texts.length && found < this.limit; ++j) if (this.matching(j)) found += 1;
      if (found < this.limit) this.readTexts();
      rows = this.texts.length;
    }
    var picked = [];
    var matches = 0;
    for (var i = 0; i < rows; ++i) {
      if (!this.matching(i)) continue;
      if (matches < this.limit) picked.push(i);
      matches += 1;
    }
    this.complete = rows === this.rowsHtml.length;
    this.matches = matches;
    while (this.body.rows.length > 1) this.body.removeChild(this.body.lastElementChild);
    this.shown = [];
    this.append(picked);
  };
  AddressList.prototype.append = function (indices) {
    var list = this;
    var first = this.body.rows.length;
    this.body.insertAdjacentHTML("beforeend", indices.map(function (i) { return "<tr>" + list.rowsHtml[i]; }).join(""));
    for (var r = first; r < this.body.rows.length; ++r) linkRow(this.body.rows[r], this.service);
    this.shown = this.shown.concat(indices);
    this.updateMore();
  };
  AddressList.prototype.updateMore = function () {
    var left = this.matches - this.shown.length;
    this.more.hidden = left <= 0;
    this.more.textContent = "Weitere " + Math.min(left, kMoreRows) + " von " + left + " anzeigen";
  };
  AddressList.prototype.showMore = function () {
    if (this.words.length && !this.complete) {
      this.readTexts();
      this.recount();
    }
    if (this.shown.length >= this.matches) return;
    var from = this.shown.length ? this.shown[this.shown.length - 1] + 1 : 0;
    var picked = [];
    for (var i = from; i < this.rowsHtml.length && picked.length < kMoreRows; ++i) if (this.matching(i)) picked.push(i);
    this.limit = this.shown.length + picked.length;
    this.append(picked);
  };

  var lists = {};
  // The list of a box, once the page has it whole (null for a box whose table is already there).
  function listOf(name) {
    var box = document.querySelector("div[data-list='" + name + "']");
    var source = box && box.querySelector("noscript");
    if (!source || document.readyState === "loading") return null;
    if (!lists[name]) {
      lists[name] = new AddressList(box, source);
      lists[name].render();
    }
    return lists[name];
  }
  function applyQuickFilter(box) {
    var list = listOf(box.getAttribute("data-quick-filter"));
    if (!list) return;  // the list is still arriving: narrowed once it is there
    list.words = searchable(box.value).split(/\s+/).filter(Boolean);
    list.limit = kFirstRows;
    list.render();
    var output = document.getElementById(box.id + "Treffer");
    if (output) output.textContent = !list.words.length ? "" : list.complete ? list.matches + " von " + list.rowsHtml.length : "…";
    // Counted once every row's text is there.
    if (!list.complete) {
      list.readTextsMeanwhile(function () {
        list.recount();
        if (output && list.words.length) output.textContent = list.matches + " von " + list.rowsHtml.length;
      });
    }
  }
  var pendingBox = null;
  document.addEventListener("input", function (event) {
    var box = event.target;
    if (!box.matches || !box.matches("input[data-quick-filter]")) return;
    if (pendingBox) return;
    pendingBox = box;
    window.requestAnimationFrame(function () {
      pendingBox = null;
      applyQuickFilter(box);
    });
  });
  // Enter in the quick search does not send the form (the list is narrowed already).
  document.addEventListener("keydown", function (event) {
    if (event.key === "Enter" && event.target.matches && event.target.matches("input[data-quick-filter]")) {
      event.preventDefault();
    }
  });
  // Back to a list from an address opened in it: the same rows again, the address in view. (The
  // page is shown anew from the browser's cache; the history entry of a posted page cannot carry
  // a state of its own, so the tab's session storage keeps where the list was.)
  var kListPlace = "tessaro.liste";
  document.addEventListener("click", function (event) {
    var button = event.target.closest ? event.target.closest("div[data-list='adressen'] input[name='Kunde']") : null;
    var list = lists.adressen;
    if (!button || !list || !window.sessionStorage) return;
    try {
      sessionStorage.setItem(kListPlace, JSON.stringify({ shown: list.shown.length, row: button.value }));
    } catch (e) { /* no storage: the list starts at its top again */ }
  });
  function restorePlace(list) {
    // The browser would put back the old scroll offset after this; the rows say where to be.
    if ("scrollRestoration" in history) history.scrollRestoration = "manual";
    var navigation = performance.getEntriesByType ? performance.getEntriesByType("navigation")[0] : null;
    var place = null;
    try {
      if (navigation && navigation.type === "back_forward") place = JSON.parse(sessionStorage.getItem(kListPlace));
    } catch (e) { /* nothing kept */ }
    if (!place) return;
    if (place.shown > list.shown.length) {
      list.limit = place.shown;
      list.render();
    }
    var row = list.table.querySelector("input[name='Kunde'][value='" + String(place.row).replace(/\D/g, "") + "']");
    if (row) row.scrollIntoView({ block: "center" });
  }
  ready(function () {
    var list = listOf("adressen");
    each("input[data-quick-filter]", function (box) {
      if (box.value) applyQuickFilter(box);  // typed while the list arrived, or kept by the browser
      else if (list) list.readTextsMeanwhile();
    });
    if (list) restorePlace(list);
    // A table shown as the program wrote it (the customer row of a customer's pages): linked at once.
    each("div[data-list='adressen'] > table", function (table) {
      var service = table.parentNode.getAttribute("data-karte") || "";
      Array.prototype.slice.call(table.rows, 1).forEach(function (row) { linkRow(row, service); });
    });
  });

  // ---- The appointment plans: days under headings, who and where beside the number ----------
  var kWeekdays = ["Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"];
  function dayHeading(day) {
    var today = new Date();
    today = new Date(today.getFullYear(), today.getMonth(), today.getDate());
    var days = Math.round((day - today) / 86400000);
    if (days === 0) return "Heute";
    if (days === 1) return "Morgen";
    if (days === -1) return "Gestern";
    return kWeekdays[day.getDay()] + " " + two(day.getDate()) + "." + two(day.getMonth() + 1) + ".";
  }
  // "Mi, 16.12.26  ..." as a date.
  function planDay(cell) {
    var m = /(\d\d)\.(\d\d)\.(\d\d)/.exec(cell.textContent);
    return m ? new Date(2000 + Number(m[3]), Number(m[2]) - 1, Number(m[1])) : null;
  }
  // The names and places the page lists under its plan (ul.orte), by address number.
  function places() {
    var found = {};
    each("ul.orte li[data-lftnr]", function (item) {
      found[item.getAttribute("data-lftnr")] = item;
    });
    return found;
  }
  // A button that fetches the appointment's own .ics (day, start time and address number name it).
  function calendarEntry(row, day, number) {
    var form = row.closest("form");
    var time = shortTime(row.cells[1].textContent.trim());
    if (!form || !/^\d\d:\d\d$/.test(time) || !/^\d+$/.test(number)) return null;
    var action = (form.getAttribute("action") || "").replace(/\/[^\/]*$/, "/kalendereintrag");
    return element("button", { type: "submit", class: "ics", name: "Eintrag", formaction: action,
      value: germanDate(day) + " " + time + " " + number, title: "In den Kalender des Telefons",
      "aria-label": "Termin am " + germanDate(day) + " um " + time + " in den Kalender" }, "Kalender");
  }
  function groupPlan(table, where) {
    var rows = Array.prototype.slice.call(table.rows, 1);
    var last = null;
    rows.forEach(function (row) {
      if (row.cells.length < 5) return;
      var day = planDay(row.cells[0]);
      var key = day ? day.getTime() : null;
      if (day && key !== last) {
        var heading = element("tr", { class: "day" });
        heading.appendChild(element("td", { colspan: "5" }, dayHeading(day)));
        row.parentNode.insertBefore(heading, row);
      }
      last = key;
      var button = row.cells[3].querySelector("input");
      var place = button && where[button.value];
      var who = null;
      if (place) {
        who = element("span", { class: "wer" });
        who.appendChild(element("span", { class: "name" }, place.getAttribute("data-name")));
        var town = place.getAttribute("data-ort");
        var address = place.getAttribute("data-adresse");
        var service = place.parentNode.getAttribute("data-karte");
        if (town) {
          who.appendChild(document.createTextNode(" · "));
          var shown = document.createTextNode(town);
          who.appendChild(service && address ? mapLink(service, address, [shown]) : shown);
        }
        row.cells[4].insertBefore(who, row.cells[4].firstChild);
      }
      // Beside who and where: the appointment's own calendar entry, posted with the page's login.
      var entry = day && button && calendarEntry(row, day, button.value);
      if (entry) row.cells[4].insertBefore(entry, who ? who.nextSibling : row.cells[4].firstChild);
    });
  }
  ready(function () {
    var where = places();
    each("div[data-list='plan'] table", function (table) { groupPlan(table, where); });
    // The delete links: a name for the picture that is their only content.
    each("a[href^='javascript:loeschen'] img", function (img) { img.alt = "Termin löschen"; });
  });

  // Buttons that ask first (a new calendar address ends the old one).
  document.addEventListener("click", function (event) {
    var button = event.target.closest ? event.target.closest("[data-confirm]") : null;
    if (button && !window.confirm(button.getAttribute("data-confirm"))) event.preventDefault();
  });

  // Quick ranges of the plan: "Heute" and "Diese Woche" (Monday to Sunday) fill the range.
  document.addEventListener("click", function (event) {
    var button = event.target.closest ? event.target.closest("button[data-range]") : null;
    if (!button) return;
    var form = button.form;
    var today = new Date();
    var begin = new Date(today.getFullYear(), today.getMonth(), today.getDate());
    var end = new Date(begin);
    if (button.getAttribute("data-range") === "woche") {
      begin.setDate(begin.getDate() - ((begin.getDay() + 6) % 7));
      end = new Date(begin);
      end.setDate(begin.getDate() + 6);
    }
    form.elements.TerminBeginn.value = germanDate(begin);
    form.elements.Ende.value = germanDate(end);
  });

  // ---- After a save: the saved item in view ----------------------------------------------------
  ready(function () {
    var notice = document.querySelector("p.saved");
    if (!notice) return;
    var target = null;
    var day = parseGermanDate(notice.getAttribute("data-datum"));
    var time = shortTime(notice.getAttribute("data-zeit"));
    var contract = notice.getAttribute("data-vertrag");
    if (day) {
      each("div[data-list='plan'] tr", function (row) {
        var shown = row.cells.length >= 5 && planDay(row.cells[0]);
        if (!target && shown && shown.getTime() === day.getTime() && row.cells[1].textContent.trim() === time) target = row;
      });
    } else if (contract) {
      each("div[data-list='vertraege'] input[name='Vertrag']", function (button) {
        if (!target && button.value === contract) target = button.closest("tr");
      });
    }
    if (target) {
      target.classList.add("saved");
      target.scrollIntoView({ block: "center" });
    }
  });

  // ---- Labels that the generated tables do not carry ------------------------------------------
  // The contract form writes each caption in the row above its field (risk values: only for the
  // captions that are not empty); the form tables name a row's fields in its first cell.
  function label(control, text) {
    if (!control.labels || control.labels.length || control.getAttribute("aria-label") || !text) return;
    control.setAttribute("aria-label", text.trim());
  }
  ready(function () {
    each("div[data-form] table", function (table) {
      for (var r = 1; r < table.rows.length; ++r) {
        var captions = Array.prototype.map.call(table.rows[r - 1].cells, function (c) { return c.textContent.trim(); })
          .filter(Boolean);
        var c = 0;
        each("input, select", function (control) {
          if (control.type !== "hidden") label(control, captions[c++]);
        }, table.rows[r]);
      }
    });
    each("table.form tr", function (row) {
      if (row.cells.length < 2) return;
      var names = row.cells[0].textContent.split(" / ");
      var controls = Array.prototype.filter.call(row.cells[1].querySelectorAll("input, select"), function (control) {
        return control.type !== "hidden";
      });
      controls.forEach(function (control, i) { label(control, names.length === controls.length ? names[i] : names[0]); });
    });
  });

  // ---- Date and time fields: the phone's pickers beside the German text ------------------------
  // The field keeps its text (typed dates in the German forms are still taken); the button beside
  // it opens the phone's own calendar or clock and writes the choice in the German form.
  var kFieldNames = { TerminBeginn: "Termine von", Ende: "Termine bis", Datum: "Datum", Gebtag: "Geburtstag",
    Beginn: "Beginn", Ablauf: "Ablauf", Zeit: "Von", Zeitbis: "Bis" };
  var kPickers = [
    ["input[type='text'][name='TerminBeginn'], input[type='text'][name='Ende'], input[type='text'][name='Datum'], " +
     "input[type='text'][name='Gebtag'], input[type='text'][name='Beginn'], input[type='text'][name='Ablauf']", "date"],
    ["input[type='text'][name='Zeit'], input[type='text'][name='Zeitbis']", "time"],
  ];
  function addPicker(field, kind) {
    var picker = element("input", { type: kind, class: "picker", tabindex: "-1",
      "aria-label": (kind === "date" ? "Kalender: " : "Uhrzeit: ") + (kFieldNames[field.name] || field.name) });
    var fromField = function () {
      if (kind === "date") {
        var day = parseGermanDate(field.value);
        picker.value = day ? day.getFullYear() + "-" + two(day.getMonth() + 1) + "-" + two(day.getDate()) : "";
      } else {
        var time = shortTime(field.value);
        picker.value = /^\d\d:\d\d$/.test(time) ? time : "";
      }
    };
    fromField();
    field.addEventListener("change", fromField);
    picker.addEventListener("click", function () {
      fromField();
      try { if (picker.showPicker) picker.showPicker(); } catch (e) { /* the browser opens it itself */ }
    });
    picker.addEventListener("change", function () {
      if (!picker.value) return;
      if (kind === "date") {
        var p = picker.value.split("-");
        field.value = p[2] + "." + p[1] + "." + p[0];
      } else {
        field.value = picker.value.slice(0, 5);
      }
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    field.parentNode.insertBefore(picker, field.nextSibling);
  }
  ready(function () {
    kPickers.forEach(function (entry) {
      each(entry[0], function (field) { addPicker(field, entry[1]); });
    });
  });

  // A page restored from the browser's history must not delete or reload again with the next
  // button that is pressed.
  // (The form's own hidden fields are its children: looked up there, not among the thousands of
  // buttons of a list.)
  var kOneShotFields = ["Loeschen", "Datum", "Zeit", "Anfrage1"];
  window.addEventListener("pageshow", function () {
    var form = pageForm();
    if (!form) return;
    Array.prototype.forEach.call(form.children, function (field) {
      if (field.type === "hidden" && kOneShotFields.indexOf(field.name) !== -1) field.value = "";
    });
  });
})();
