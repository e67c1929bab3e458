// Regions of the countries whose fencers and competitions carry one: the
// public names of each country's regions, the body or home nation each
// belongs to, the words that find it, and the time zones where it is local.
// One row per line: country | name | detail | keywords | zones | slug.

export interface RegionRow {
  country: string;
  name: string;
  detail: string;
  keywords: string[];
  zones: string[];
  slug?: string;
}

const ROWS = `
GBR|Eastern|England|East of England, Essex, Suffolk, Norfolk, Cambridgeshire, Hertfordshire, Bedfordshire|Europe/London|
GBR|East Midlands|England|Nottingham, Leicester, Derby, Lincolnshire, Northamptonshire|Europe/London|
GBR|London|England|Greater London, LDN|Europe/London|
GBR|North East|England|Newcastle, Durham, Sunderland, Northumberland, Teesside|Europe/London|
GBR|North West|England|Manchester, Liverpool, Lancashire, Cheshire, Cumbria|Europe/London|
GBR|South East|England|Kent, Surrey, Sussex, Brighton|Europe/London|
GBR|Southern|England|Hampshire, Berkshire, Oxfordshire, Buckinghamshire, Southampton, Portsmouth, Isle of Wight|Europe/London|
GBR|South West|England|Bristol, Devon, Cornwall, Somerset, Gloucestershire, Dorset, Wiltshire|Europe/London|
GBR|West Midlands|England|Birmingham, Coventry, Staffordshire, Warwickshire, Worcestershire, Shropshire, Herefordshire|Europe/London|
GBR|Yorkshire|England|Leeds, Sheffield, York, Bradford, Hull, Humberside|Europe/London|
GBR|North and the Islands|Scotland|Highlands, Inverness, Aberdeen, Orkney, Shetland, Western Isles, Moray|Europe/London|north
GBR|Tayside, Fife and Stirling|Scotland|Dundee, Perth, Fife, Stirling, St Andrews|Europe/London|central
GBR|Edinburgh and the Lothians|Scotland|Edinburgh, Lothian, Borders|Europe/London|edinburgh
GBR|Glasgow and the West|Scotland|Glasgow, Ayrshire, Lanarkshire, Dumfries, Galloway, Renfrewshire|Europe/London|west
GBR|North Wales|Wales|Wrexham, Bangor, Gwynedd, Conwy, Flintshire, Anglesey|Europe/London|north
GBR|Mid and West Wales|Wales|Aberystwyth, Ceredigion, Powys, Pembrokeshire, Carmarthenshire|Europe/London|mid
GBR|Swansea and Bridgend|Wales|Swansea, Bridgend, Neath, Port Talbot|Europe/London|west
GBR|Cardiff and the South East|Wales|Cardiff, Newport, Caerphilly, Monmouthshire, Vale of Glamorgan|Europe/London|south
GBR|Scotland|Scotland|SCO|Europe/London|
GBR|Wales|Wales|WAL|Europe/London|
USA|Alaska|Region 1|AK, Anchorage|America/Anchorage|
USA|Oregon|Region 1|OR, Portland|America/Los_Angeles|
USA|Western Washington|Region 1|WA, Seattle, Tacoma|America/Los_Angeles|
USA|Inland Empire|Region 1|Spokane, Idaho, ID|America/Los_Angeles|
USA|Montana|Region 1|MT|America/Denver|
USA|Illinois|Region 2|IL, Chicago|America/Chicago|
USA|Indiana|Region 2|IN, Indianapolis|America/Indiana/Indianapolis|
USA|Michigan|Region 2|MI, Detroit|America/Detroit|
USA|Ohio|Region 2|OH, Columbus, Cleveland, Cincinnati|America/New_York|
USA|Wisconsin|Region 2|WI, Milwaukee|America/Chicago|
USA|Minnesota|Region 2|MN, Minneapolis|America/Chicago|
USA|Iowa|Region 2|IA, Des Moines|America/Chicago|
USA|Kansas|Region 2|KS, Wichita|America/Chicago|
USA|Nebraska/South Dakota|Region 2|NE, SD, Omaha|America/Chicago|
USA|Metro NYC|Region 3|NY, New York City, Manhattan, Brooklyn|America/New_York|
USA|New England|Region 3|MA, Boston, CT, RI, NH, VT, ME|America/New_York|
USA|New Jersey|Region 3|NJ|America/New_York|
USA|Philadelphia|Region 3|PA, Philly|America/New_York|
USA|Capitol|Region 3|DC, Washington, Maryland, MD, Virginia, VA|America/New_York|
USA|Hudson-Berkshire|Region 3|Albany, Berkshire|America/New_York|
USA|Western New York|Region 3|Buffalo, Rochester|America/New_York|
USA|Central Pennsylvania|Region 3|Harrisburg, State College|America/New_York|
USA|Western Pennsylvania|Region 3|Pittsburgh|America/New_York|
USA|Northern California|Region 4|San Francisco, Bay Area, Oakland, San Jose|America/Los_Angeles|
USA|Southern California|Region 4|Los Angeles, LA, San Diego, Orange County|America/Los_Angeles|
USA|Mountain Valley|Region 4|Sacramento, Fresno|America/Los_Angeles|
USA|Arizona|Region 4|AZ, Phoenix, Tucson|America/Phoenix|
USA|Colorado|Region 4|CO, Denver|America/Denver|
USA|Utah/Southern Idaho|Region 4|UT, Salt Lake City|America/Denver|
USA|Nevada|Region 4|NV, Las Vegas, Reno|America/Los_Angeles|
USA|Hawaii|Region 4|HI, Honolulu|Pacific/Honolulu|
USA|New Mexico|Region 4|NM, Albuquerque|America/Denver|
USA|North Texas|Region 5|Dallas, Fort Worth, TX|America/Chicago|
USA|Gulf Coast Texas|Region 5|Houston, TX|America/Chicago|
USA|South Texas|Region 5|San Antonio, Austin, TX|America/Chicago|
USA|Oklahoma|Region 5|OK, Tulsa, Oklahoma City|America/Chicago|
USA|Louisiana|Region 5|LA, New Orleans, Baton Rouge|America/Chicago|
USA|Arkansas|Region 5|AR, Little Rock|America/Chicago|
USA|Georgia|Region 6|GA, Atlanta|America/New_York|
USA|North Carolina|Region 6|NC, Charlotte, Raleigh|America/New_York|
USA|South Carolina|Region 6|SC, Columbia|America/New_York|
USA|Gold Coast|Region 6|Miami, Fort Lauderdale, FL|America/New_York|
USA|North Florida|Region 6|Jacksonville, Orlando, Tampa, FL|America/New_York|
USA|Tennessee|Region 6|TN, Nashville, Memphis|America/Chicago|
USA|Kentucky|Region 6|KY, Louisville|America/New_York|
USA|Alabama|Region 6|AL, Birmingham|America/Chicago|
USA|Virginia|Region 6|VA, Richmond, Norfolk|America/New_York|
FRA|Auvergne-Rhône-Alpes|Ligue|AURA, Lyon, Grenoble, Clermont-Ferrand|Europe/Paris|
FRA|Bourgogne-Franche-Comté|Ligue|BFC, Dijon, Besançon|Europe/Paris|
FRA|Bretagne|Ligue|Brittany, Rennes, Brest|Europe/Paris|
FRA|Centre-Val de Loire|Ligue|Orléans, Tours|Europe/Paris|
FRA|Corse|Ligue|Corsica, Ajaccio, Bastia|Europe/Paris|
FRA|Grand Est|Ligue|Strasbourg, Reims, Metz, Nancy, Alsace, Lorraine|Europe/Paris|
FRA|Hauts-de-France|Ligue|Lille, Amiens|Europe/Paris|
FRA|Île-de-France|Ligue|IDF, Paris|Europe/Paris|
FRA|Normandie|Ligue|Normandy, Rouen, Caen|Europe/Paris|
FRA|Nouvelle-Aquitaine|Ligue|Bordeaux, Limoges, Poitiers|Europe/Paris|
FRA|Occitanie|Ligue|Toulouse, Montpellier|Europe/Paris|
FRA|Pays de la Loire|Ligue|Nantes, Angers, Le Mans|Europe/Paris|
FRA|Provence-Alpes-Côte d'Azur|Ligue|PACA, Marseille, Nice|Europe/Paris|
FRA|Guadeloupe|Ligue|Outre-mer||
FRA|Martinique|Ligue|Outre-mer||
FRA|La Réunion|Ligue|Outre-mer, Réunion||
GER|Baden-Württemberg|Landesverband|BW, Stuttgart, Karlsruhe, Freiburg|Europe/Berlin|
GER|Bayern|Landesverband|Bavaria, BY, München, Munich, Nürnberg|Europe/Berlin|
GER|Berlin|Landesverband|BE|Europe/Berlin|
GER|Brandenburg|Landesverband|BB, Potsdam|Europe/Berlin|
GER|Bremen|Landesverband|HB|Europe/Berlin|
GER|Hamburg|Landesverband|HH|Europe/Berlin|
GER|Hessen|Landesverband|Hesse, HE, Frankfurt, Wiesbaden|Europe/Berlin|
GER|Mecklenburg-Vorpommern|Landesverband|MV, Rostock, Schwerin|Europe/Berlin|
GER|Niedersachsen|Landesverband|Lower Saxony, NI, Hannover|Europe/Berlin|
GER|Nordrhein-Westfalen|Landesverband|North Rhine-Westphalia, NRW, Köln, Cologne, Düsseldorf, Bonn, Tauberbischofsheim|Europe/Berlin|
GER|Rheinland-Pfalz|Landesverband|Rhineland-Palatinate, RP, Mainz|Europe/Berlin|
GER|Saarland|Landesverband|SL, Saarbrücken|Europe/Berlin|
GER|Sachsen|Landesverband|Saxony, SN, Dresden, Leipzig|Europe/Berlin|
GER|Sachsen-Anhalt|Landesverband|Saxony-Anhalt, ST, Magdeburg|Europe/Berlin|
GER|Schleswig-Holstein|Landesverband|SH, Kiel|Europe/Berlin|
GER|Thüringen|Landesverband|Thuringia, TH, Erfurt|Europe/Berlin|
ITA|Abruzzo|Comitato regionale|L'Aquila, Pescara|Europe/Rome|
ITA|Basilicata|Comitato regionale|Potenza|Europe/Rome|
ITA|Calabria|Comitato regionale|Catanzaro, Reggio Calabria|Europe/Rome|
ITA|Campania|Comitato regionale|Napoli, Naples|Europe/Rome|
ITA|Emilia-Romagna|Comitato regionale|Bologna, Modena|Europe/Rome|
ITA|Friuli-Venezia Giulia|Comitato regionale|Trieste, Udine|Europe/Rome|
ITA|Lazio|Comitato regionale|Roma, Rome, Frascati|Europe/Rome|
ITA|Liguria|Comitato regionale|Genova, Genoa|Europe/Rome|
ITA|Lombardia|Comitato regionale|Lombardy, Milano, Milan, Brescia|Europe/Rome|
ITA|Marche|Comitato regionale|Ancona, Jesi|Europe/Rome|
ITA|Molise|Comitato regionale|Campobasso|Europe/Rome|
ITA|Piemonte|Comitato regionale|Piedmont, Torino, Turin|Europe/Rome|
ITA|Puglia|Comitato regionale|Apulia, Bari|Europe/Rome|
ITA|Sardegna|Comitato regionale|Sardinia, Cagliari|Europe/Rome|
ITA|Sicilia|Comitato regionale|Sicily, Palermo, Catania|Europe/Rome|
ITA|Toscana|Comitato regionale|Tuscany, Firenze, Florence, Livorno, Pisa|Europe/Rome|
ITA|Trentino-Alto Adige|Comitato regionale|Trento, Bolzano, South Tyrol|Europe/Rome|
ITA|Umbria|Comitato regionale|Perugia|Europe/Rome|
ITA|Valle d'Aosta|Comitato regionale|Aosta|Europe/Rome|
ITA|Veneto|Comitato regionale|Venezia, Venice, Padova, Verona|Europe/Rome|
ESP|Andalucía|Federación territorial|Andalusia, Sevilla, Málaga, Granada|Europe/Madrid|
ESP|Aragón|Federación territorial|Zaragoza|Europe/Madrid|
ESP|Asturias|Federación territorial|Oviedo, Gijón|Europe/Madrid|
ESP|Illes Balears|Federación territorial|Balearic Islands, Mallorca, Palma|Europe/Madrid|
ESP|Canarias|Federación territorial|Canary Islands, Las Palmas, Tenerife||
ESP|Cantabria|Federación territorial|Santander|Europe/Madrid|
ESP|Castilla-La Mancha|Federación territorial|Toledo, Albacete|Europe/Madrid|
ESP|Castilla y León|Federación territorial|Valladolid, León, Burgos|Europe/Madrid|
ESP|Cataluña|Federación territorial|Catalonia, Catalunya, Barcelona|Europe/Madrid|
ESP|Comunitat Valenciana|Federación territorial|Valencia, Alicante|Europe/Madrid|
ESP|Extremadura|Federación territorial|Mérida, Badajoz|Europe/Madrid|
ESP|Galicia|Federación territorial|A Coruña, Vigo, Santiago|Europe/Madrid|
ESP|Madrid|Federación territorial|Comunidad de Madrid|Europe/Madrid|
ESP|Murcia|Federación territorial|Región de Murcia|Europe/Madrid|
ESP|Navarra|Federación territorial|Navarre, Pamplona|Europe/Madrid|
ESP|País Vasco|Federación territorial|Basque Country, Euskadi, Bilbao|Europe/Madrid|
ESP|La Rioja|Federación territorial|Logroño|Europe/Madrid|
CAN|Alberta|Province|AB, Calgary, Edmonton|America/Edmonton|
CAN|British Columbia|Province|BC, Vancouver, Victoria|America/Vancouver|
CAN|Manitoba|Province|MB, Winnipeg|America/Winnipeg|
CAN|New Brunswick|Province|NB, Fredericton, Moncton|America/Halifax|
CAN|Newfoundland and Labrador|Province|NL, St. John's|America/St_Johns|
CAN|Nova Scotia|Province|NS, Halifax|America/Halifax|
CAN|Ontario|Province|ON, Toronto, Ottawa|America/Toronto|
CAN|Prince Edward Island|Province|PE, PEI, Charlottetown|America/Halifax|
CAN|Québec|Province|QC, Quebec, Montréal, Montreal|America/Montreal|
CAN|Saskatchewan|Province|SK, Regina, Saskatoon||
CAN|Territories|Province|Yukon, Northwest Territories, Nunavut||
AUS|Australian Capital Territory|State|ACT, Canberra||
AUS|New South Wales|State|NSW, Sydney||
AUS|Northern Territory|State|NT, Darwin||
AUS|Queensland|State|QLD, Brisbane||
AUS|South Australia|State|SA, Adelaide||
AUS|Tasmania|State|TAS, Hobart||
AUS|Victoria|State|VIC, Melbourne||
AUS|Western Australia|State|WA, Perth||
NED|Noord|District|Groningen, Friesland, Drenthe||
NED|Oost|District|Overijssel, Gelderland, Arnhem, Enschede||
NED|Midden|District|Utrecht, Flevoland||
NED|Noord-Holland|District|Amsterdam, Haarlem||
NED|Zuid-Holland|District|Rotterdam, Den Haag, The Hague, Leiden||
NED|Zuid|District|Noord-Brabant, Limburg, Zeeland, Eindhoven, Maastricht||
POL|Dolnośląskie|Okręg|Lower Silesia, Wrocław||
POL|Kujawsko-Pomorskie|Okręg|Bydgoszcz, Toruń||
POL|Lubelskie|Okręg|Lublin||
POL|Łódzkie|Okręg|Łódź, Lodz||
POL|Małopolskie|Okręg|Lesser Poland, Kraków, Krakow||
POL|Mazowieckie|Okręg|Masovia, Warszawa, Warsaw||
POL|Pomorskie|Okręg|Pomerania, Gdańsk, Gdansk||
POL|Śląskie|Okręg|Silesia, Katowice||
POL|Wielkopolskie|Okręg|Greater Poland, Poznań, Poznan||
POL|Zachodniopomorskie|Okręg|West Pomerania, Szczecin||
HUN|Budapest|Régió|BP||
HUN|Közép-Magyarország|Régió|Pest||
HUN|Dél-Alföld|Régió|Szeged, Kecskemét||
HUN|Észak-Alföld|Régió|Debrecen, Nyíregyháza||
HUN|Dél-Dunántúl|Régió|Pécs, Kaposvár||
HUN|Nyugat-Dunántúl|Régió|Győr, Szombathely||
HUN|Közép-Dunántúl|Régió|Székesfehérvár, Veszprém||
HUN|Észak-Magyarország|Régió|Miskolc, Eger||
JPN|Hokkaido|Region|Sapporo||
JPN|Tohoku|Region|Sendai, Aomori||
JPN|Kanto|Region|Tokyo, Yokohama, Saitama, Chiba||
JPN|Chubu|Region|Nagoya, Niigata, Shizuoka||
JPN|Kansai|Region|Kinki, Osaka, Kyoto, Kobe||
JPN|Chugoku|Region|Hiroshima, Okayama||
JPN|Shikoku|Region|Matsuyama, Takamatsu||
JPN|Kyushu and Okinawa|Region|Fukuoka, Kumamoto, Okinawa||
IRL|Connacht|Province|Galway, Sligo, Mayo||
IRL|Leinster|Province|Dublin, Kildare, Wicklow, Kilkenny||
IRL|Munster|Province|Cork, Limerick, Kerry, Waterford||
IRL|Ulster|Province|Donegal, Monaghan, Cavan||
NZL|Auckland|Region|AKL||
NZL|Northern|Region|Northland, Waikato, Bay of Plenty, Hamilton||
NZL|Central|Region|Wellington, Manawatū, Hawke's Bay, Taranaki||
NZL|Canterbury|Region|Christchurch||
NZL|Southern|Region|Otago, Southland, Dunedin||
BEL|Antwerpen|VSB|Antwerp||
BEL|Limburg|VSB|Hasselt||
BEL|Oost-Vlaanderen|VSB|East Flanders, Gent||
BEL|Vlaams-Brabant|VSB|Flemish Brabant, Leuven||
BEL|West-Vlaanderen|VSB|West Flanders, Brugge, Bruges||
BEL|Bruxelles-Capitale|FFCEB|Brussels, Brussel||
BEL|Brabant wallon|FFCEB|Walloon Brabant, Wavre||
BEL|Hainaut|FFCEB|Mons, Charleroi||
BEL|Liège|FFCEB|Liege||
BEL|Luxembourg belge|FFCEB|Arlon||
BEL|Namur|FFCEB|||
SUI|Zürich|Region|Zurich, ZH||
SUI|Bern|Region|BE, Berne||
SUI|Basel|Region|BS, BL||
SUI|Romandie|Region|Genève, Geneva, Lausanne, Vaud, Neuchâtel, Fribourg||
SUI|Ticino|Region|Lugano, TI||
SUI|Zentralschweiz|Region|Central Switzerland, Luzern, Lucerne||
SUI|Ostschweiz|Region|Eastern Switzerland, St. Gallen||
AUT|Wien|Landesverband|Vienna||
AUT|Niederösterreich|Landesverband|Lower Austria, St. Pölten||
AUT|Oberösterreich|Landesverband|Upper Austria, Linz||
AUT|Steiermark|Landesverband|Styria, Graz||
AUT|Tirol|Landesverband|Tyrol, Innsbruck||
AUT|Salzburg|Landesverband|||
AUT|Kärnten|Landesverband|Carinthia, Klagenfurt||
AUT|Vorarlberg|Landesverband|Bregenz||
AUT|Burgenland|Landesverband|Eisenstadt||
SWE|Norra|Distrikt|Norrland, Umeå, Luleå||
SWE|Stockholm|Distrikt|||
SWE|Mellansverige|Distrikt|Uppsala, Västerås, Örebro||
SWE|Västra|Distrikt|Göteborg, Gothenburg||
SWE|Södra|Distrikt|Skåne, Malmö, Lund||
NOR|Østlandet|Region|Oslo, Viken||
NOR|Vestlandet|Region|Bergen, Stavanger||
NOR|Midt-Norge|Region|Trondheim, Trøndelag||
NOR|Nord-Norge|Region|Tromsø, Bodø||
NOR|Sørlandet|Region|Kristiansand, Agder||
DEN|Hovedstaden|Region|Capital Region, København, Copenhagen||
DEN|Sjælland|Region|Zealand, Roskilde||
DEN|Syddanmark|Region|Southern Denmark, Odense||
DEN|Midtjylland|Region|Central Jutland, Aarhus||
DEN|Nordjylland|Region|North Jutland, Aalborg||
FIN|Uusimaa|Region|Helsinki, Espoo, Vantaa||
FIN|Varsinais-Suomi|Region|Southwest Finland, Turku||
FIN|Pirkanmaa|Region|Tampere||
FIN|Pohjois-Pohjanmaa|Region|Oulu||
FIN|Keski-Suomi|Region|Central Finland, Jyväskylä||
POR|Norte|Associação regional|Porto, Braga||
POR|Centro|Associação regional|Coimbra, Aveiro||
POR|Lisboa|Associação regional|Lisbon||
POR|Alentejo|Associação regional|Évora||
POR|Algarve|Associação regional|Faro||
POR|Madeira|Associação regional|Funchal||
POR|Açores|Associação regional|Azores, Ponta Delgada||
GRE|Attica|Region|Athens, Athina, Piraeus||
GRE|Central Macedonia|Region|Thessaloniki||
GRE|Crete|Region|Heraklion, Chania||
GRE|Peloponnese|Region|Patras, Kalamata||
GRE|Thessaly|Region|Larissa, Volos||
ROU|București|Region|Bucharest||
ROU|Cluj|Region|Cluj-Napoca, Transilvania||
ROU|Timiș|Region|Timișoara, Timisoara, Banat||
ROU|Iași|Region|Iasi, Moldova||
ROU|Constanța|Region|Constanta, Dobrogea||
ROU|Brașov|Region|Brasov||
ROU|Satu Mare|Region|||
CZE|Praha|Kraj|Prague||
CZE|Jihomoravský kraj|Kraj|South Moravia, Brno||
CZE|Moravskoslezský kraj|Kraj|Moravian-Silesian, Ostrava||
CZE|Středočeský kraj|Kraj|Central Bohemia||
CZE|Plzeňský kraj|Kraj|Plzeň, Pilsen||
CZE|Olomoucký kraj|Kraj|Olomouc||
UKR|Kyiv|Oblast|Kiev||
UKR|Kharkiv|Oblast|Kharkov||
UKR|Lviv|Oblast|Lvov||
UKR|Odesa|Oblast|Odessa||
UKR|Dnipro|Oblast|Dnipropetrovsk||
UKR|Mykolaiv|Oblast|Nikolaev||
ISR|Tel Aviv|District|Gush Dan||
ISR|Jerusalem|District|||
ISR|Haifa|District|||
ISR|Central|District|Petah Tikva, Rishon LeZion, Netanya||
ISR|Northern|District|Galilee||
ISR|Southern|District|Beersheba, Negev||
BRA|São Paulo|Federação|SP||
BRA|Rio de Janeiro|Federação|RJ||
BRA|Minas Gerais|Federação|MG, Belo Horizonte||
BRA|Distrito Federal|Federação|DF, Brasília||
BRA|Rio Grande do Sul|Federação|RS, Porto Alegre||
BRA|Paraná|Federação|PR, Curitiba||
BRA|Santa Catarina|Federação|SC, Florianópolis||
BRA|Bahia|Federação|BA, Salvador||
BRA|Pernambuco|Federação|PE, Recife||
MEX|Ciudad de México|Asociación|CDMX, Mexico City||
MEX|Jalisco|Asociación|Guadalajara||
MEX|Nuevo León|Asociación|Monterrey||
MEX|Estado de México|Asociación|Edomex, Toluca||
MEX|Guanajuato|Asociación|León||
MEX|Baja California|Asociación|Tijuana, Mexicali||
MEX|Yucatán|Asociación|Mérida||
MEX|Puebla|Asociación|||
ARG|Buenos Aires|Federación|Provincia de Buenos Aires, La Plata||
ARG|Ciudad de Buenos Aires|Federación|CABA||
ARG|Córdoba|Federación|||
ARG|Santa Fe|Federación|Rosario||
ARG|Mendoza|Federación|||
ARG|Tucumán|Federación|||
KOR|Seoul|Region|||
KOR|Busan|Region|Pusan||
KOR|Incheon|Region|||
KOR|Daegu|Region|||
KOR|Gyeonggi|Region|Suwon||
KOR|Gangwon|Region|Chuncheon||
KOR|Jeolla|Region|Gwangju, Jeonju||
KOR|Chungcheong|Region|Daejeon, Cheongju||
KOR|Gyeongsang|Region|Ulsan, Changwon||
CHN|Beijing|Province|Peking||
CHN|Shanghai|Province|||
CHN|Tianjin|Province|||
CHN|Guangdong|Province|Guangzhou, Shenzhen||
CHN|Jiangsu|Province|Nanjing||
CHN|Zhejiang|Province|Hangzhou||
CHN|Shandong|Province|Jinan, Qingdao||
CHN|Liaoning|Province|Shenyang, Dalian||
CHN|Sichuan|Province|Chengdu||
CHN|Hubei|Province|Wuhan||
CHN|Fujian|Province|Fuzhou, Xiamen||
CHN|Jiangxi|Province|Nanchang||
RSA|Gauteng|Province|Johannesburg, Pretoria||
RSA|Western Cape|Province|Cape Town||
RSA|KwaZulu-Natal|Province|KZN, Durban||
RSA|Eastern Cape|Province|Gqeberha, Port Elizabeth, East London||
RSA|Free State|Province|Bloemfontein||
RSA|North West|Province|Rustenburg||
RSA|Mpumalanga|Province|Mbombela||
RSA|Limpopo|Province|Polokwane||
RSA|Northern Cape|Province|Kimberley||
`;

const list = (text: string) =>
  text
    .split(',')
    .map((s) => s.trim())
    .filter((s) => s !== '');

export const REGION_ROWS: readonly RegionRow[] = ROWS.trim()
  .split('\n')
  .map((line) => {
    const [country, name, detail, keywords, zones, slug] = line.split('|');
    const row: RegionRow = { country, name, detail, keywords: list(keywords), zones: list(zones) };
    if (slug) row.slug = slug;
    return row;
  });
