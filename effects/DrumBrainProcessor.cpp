// channel strip
