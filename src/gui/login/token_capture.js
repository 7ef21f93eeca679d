// Watches the login page's own replies for the access token Lumora issues and hands it to the
// program. Runs once per document, in the page's main world, before the page's scripts.
(function () {
  'use strict';
  try {
    var WEB_HOST = __TROVARA_WEB_HOST__;
    var SITE_DOMAIN = __TROVARA_SITE_DOMAIN__;
    var TOKEN_PATTERN = /eyJ[\w-]{8,}\.eyJ[\w-]{8,}\.[\w-]{8,}/;
    var sent = false;
    var bridge = null;
    var pending = null;
    var connecting = false;

    __TROVARA_WEBCHANNEL__

    function allowed() {
      try {
        var host = String(window.location.hostname || '').toLowerCase();
        return host === WEB_HOST || host === SITE_DOMAIN ||
          (SITE_DOMAIN.length > 0 && host.slice(-(SITE_DOMAIN.length + 1)) === '.' + SITE_DOMAIN);
      } catch (e) {
        return false;
      }
    }

    function findKnown(value, keys, depth) {
      if (depth > 7 || value === null || typeof value !== 'object') return undefined;
      var i;
      if (!Array.isArray(value)) {
        for (i = 0; i < keys.length; i++) {
          if (Object.prototype.hasOwnProperty.call(value, keys[i])) {
            var v = value[keys[i]];
            if ((typeof v === 'string' && v.length > 0) || typeof v === 'number') return v;
          }
        }
      }
      var members = Array.isArray(value) ? value : Object.keys(value).map(function (k) { return value[k]; });
      for (i = 0; i < members.length; i++) {
        var hit = findKnown(members[i], keys, depth + 1);
        if (hit !== undefined) return hit;
      }
      return undefined;
    }

    function makeMessage(text) {
      var data;
      try { data = JSON.parse(text); } catch (e) { data = undefined; }
      if (data !== undefined) {
        var access = findKnown(data, ['access_token', 'accessToken'], 0);
        if (typeof access === 'string' && TOKEN_PATTERN.test(access)) {
          var refresh = findKnown(data, ['refresh_token', 'refreshToken'], 0);
          if (!(typeof refresh === 'string' && refresh.length >= 16 && refresh.length <= 8192 && refresh !== access)) {
            refresh = null;
          }
          var raw = findKnown(data, ['expires_in', 'expiresIn'], 0);
          var seconds = typeof raw === 'number' ? raw : (typeof raw === 'string' ? Number(raw) : NaN);
          var expiresIn = (isFinite(seconds) && seconds >= 60 && seconds <= 86400) ? seconds : null;
          return { accessToken: access, refreshToken: refresh, expiresIn: expiresIn };
        }
      }
      var match = TOKEN_PATTERN.exec(text);
      return match ? { accessToken: match[0], refreshToken: null, expiresIn: null } : null;
    }

    function connect() {
      if (connecting) return;
      connecting = true;
      var attempts = 0;
      (function tryConnect() {
        try {
          if (window.qt && window.qt.webChannelTransport) {
            new QWebChannel(window.qt.webChannelTransport, function (channel) {
              bridge = channel.objects.trovaraToken;
              if (bridge && pending) {
                var message = pending;
                pending = null;
                bridge.postMessage(message);
              }
            });
            return;
          }
        } catch (e) {}
        if (++attempts < 200) setTimeout(tryConnect, 50);
      })();
    }

    function report(text) {
      try {
        if (sent || !allowed() || typeof text !== 'string') return;
        var message = makeMessage(text);
        if (!message) return;
        if (bridge) {
          bridge.postMessage(message);
        } else {
          pending = message;
          connect();
        }
        sent = true;
      } catch (e) {}
    }

    var pageFetch = window.fetch;
    if (typeof pageFetch === 'function') {
      window.fetch = function () {
        var result = pageFetch.apply(this, arguments);
        try {
          result.then(function (response) {
            try { response.clone().text().then(report, function () {}); } catch (e) {}
          }, function () {});
        } catch (e) {}
        return result;
      };
    }

    var xhr = window.XMLHttpRequest;
    if (xhr && xhr.prototype && typeof xhr.prototype.send === 'function') {
      var pageSend = xhr.prototype.send;
      xhr.prototype.send = function () {
        try {
          this.addEventListener('load', function () {
            var text = '';
            try { text = typeof this.responseText === 'string' ? this.responseText : ''; } catch (e) {}
            report(text);
          });
        } catch (e) {}
        return pageSend.apply(this, arguments);
      };
    }
  } catch (e) {}
})();
