// Reports the page's own search, tree and tag requests (method, address, body) for diagnosis.
// The page's requests always go ahead unchanged.
if (window.__trovaraNetworkCaptureInstalled) {
  return;
}
window.__trovaraNetworkCaptureInstalled = true;

function wanted(url) {
  var u = String(url || '').toLowerCase();
  return u.indexOf('search') >= 0 || u.indexOf('tree') >= 0 || u.indexOf('tag') >= 0;
}

function report(method, url, body) {
  try {
    if (wanted(url)) {
      post('lumoraNetworkCapture', {
        method: String(method || 'GET').toUpperCase(),
        url: String(url || ''),
        body: body
      });
    }
  } catch (e) {}
}

function bodyText(body) {
  if (body === undefined || body === null) {
    return '';
  }
  if (typeof body === 'string') {
    return body;
  }
  try {
    return JSON.stringify(body) || '';
  } catch (e) {
    return '';
  }
}

var previousFetch = window.fetch;
if (typeof previousFetch === 'function') {
  window.fetch = function (input, init) {
    try {
      var url = typeof input === 'string' ? input : (input && (input.url || input.href)) || '';
      var method = (init && init.method) || (input && typeof input !== 'string' && input.method) || 'GET';
      var body = init && init.body !== undefined ? bodyText(init.body) : '';
      report(method, url, body);
    } catch (e) {}
    return previousFetch.apply(this, arguments);
  };
}

var PreviousRequest = window.XMLHttpRequest;
if (typeof PreviousRequest === 'function') {
  var WrappedRequest = function () {
    var request = new PreviousRequest();
    var method = 'GET';
    var url = '';
    var open = request.open;
    var send = request.send;
    request.open = function (m, u) {
      try {
        method = m || 'GET';
        url = u || '';
      } catch (e) {}
      return open.apply(request, arguments);
    };
    request.send = function (body) {
      try {
        report(method, url, typeof body === 'string' ? body : '');
      } catch (e) {}
      return send.apply(request, arguments);
    };
    return request;
  };
  WrappedRequest.prototype = PreviousRequest.prototype;
  window.XMLHttpRequest = WrappedRequest;
}
